#pragma once

#include <memory>
#include <string>

#include "platform/support/child_process.h"

namespace quorrel::testing {

// A private PulseAudio daemon for integration tests: its own runtime directory, home and
// socket, no default script, never exiting when idle. Null sinks (float32, 48 kHz, stereo) are
// added by the test. Runs as root as well (-n with a private HOME and XDG_RUNTIME_DIR). The
// destructor stops it.
class PulseDaemon {
 public:
  PulseDaemon();
  ~PulseDaemon();

  // "unix:<socket>": what PULSE_SERVER or pa_context_connect take.
  const std::string& serverAddress() const { return serverAddress_; }

  // Loads a null sink; it has no hardware volume and is not a hardware sink.
  void addNullSink(const std::string& name, const std::string& description);
  void setDefaultSink(const std::string& name);

  // Kills the daemon as a crash would, and starts it again on the same socket (without sinks).
  void kill();
  void start();
  bool isRunning() const;

 private:
  void pactl(const std::vector<std::string>& arguments);

  TemporaryDirectory directory_{"quorrel-pulse"};
  std::string serverAddress_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace quorrel::testing
