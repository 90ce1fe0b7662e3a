#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/support/child_process.h"
#include "platform/support/server_thread_realtime.h"

namespace quorrel::test_support {

// The sound servers a test can run: PulseAudio, PipeWire with its pulse service, or PipeWire and
// its session manager alone (no pulse protocol at all).
enum class SoundServerKind { pulseaudio, pipewire, pipewireOnly };

// A private sound server for integration tests: its own runtime directory, home and socket,
// never exiting when idle. PulseAudio runs without its default script; PipeWire runs with
// WirePlumber and its pulse service on a private session bus. Null sinks (float32, 48 kHz,
// stereo) are added by the test. Runs as root as well (private HOME and XDG_RUNTIME_DIR). The
// server's I/O threads run in real time, as on a desktop (PipeWire takes it itself; PulseAudio's
// are given it from here, as RealtimeKit would). The destructor stops it.
// The first line of a server's log that reports an abort (a failed assertion); the server's
// other errors, which it survives, are not one.
std::optional<std::string> findAbortLine(const std::string& logText);

class PulseDaemon {
 public:
  explicit PulseDaemon(SoundServerKind kind = SoundServerKind::pulseaudio);
  ~PulseDaemon();

  // "unix:<socket>": what PULSE_SERVER or pa_context_connect take; empty with PipeWire alone.
  const std::string& serverAddress() const { return serverAddress_; }
  // PipeWire's own socket (an absolute path); empty with PulseAudio.
  const std::string& pipewireRemote() const { return pipewireRemote_; }

  // Loads a null sink (with PipeWire alone: makes one through PipeWire's own client) and waits
  // until the server lists it; it has no hardware volume and is not a hardware sink.
  void addNullSink(const std::string& name, const std::string& description);
  // Whether the server lists a sink of this name now.
  bool hasSink(const std::string& name);
  void setDefaultSink(const std::string& name);

  // Kills the daemon as a crash would, and starts it again on the same socket (without sinks).
  void kill();
  void start();
  bool isRunning() const;
  // The server's processes (with PipeWire: graph, session manager and pulse service).
  std::vector<pid_t> serverPids() const;
  // Runs the command-line client on this server; throws when it fails.
  void pactl(const std::vector<std::string>& arguments);
  // Runs one of PipeWire's command-line tools (pw-cli, pw-metadata) on this server's socket;
  // throws when it fails.
  void pipewireTool(const std::string& tool, const std::vector<std::string>& arguments);
  // The session manager's stored state (WirePlumber's remembered stream targets and volumes) as
  // its file holds it; empty when it has stored nothing.
  std::string sessionManagerState() const;
  // Whether PipeWire's graph has a node of this name now; false with PulseAudio.
  bool graphHasNode(const std::string& name);
  // The line in which a server process reported that it aborts (a failed assertion), if any.
  std::optional<std::string> abortLine() const;

 private:
  void startPulseaudio();
  void startPipewire();
  std::map<std::string, std::string> environment() const;

  SoundServerKind kind_;
  TemporaryDirectory directory_{"quorrel-pulse"};
  std::string socket_;
  std::string serverAddress_;
  std::string pipewireRemote_;
  // The server last; with PipeWire the bus, the graph, the session manager, then the server.
  std::vector<std::unique_ptr<ChildProcess>> processes_;
  std::unique_ptr<ServerThreadRealtime> realtime_;
};

}  // namespace quorrel::test_support
