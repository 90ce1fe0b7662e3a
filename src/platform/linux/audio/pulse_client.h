#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/audio/pulse_monitor_playback.h"
#include "platform/linux/audio/pulse_stream_router.h"
#include "platform/linux/audio/realtime_thread.h"
#include "platform/linux/audio/tap_names.h"

namespace quorrel::linux_backend {

// One sink as the sound server lists it.
struct PulseSink {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  bool hasHardwareVolume = false;
  bool isHardware = false;
  // The "device.bus" property ("usb", "pci", ...); empty when absent.
  std::string bus;
  // The active port's name and availability-independent type (a pa_device_port_type_t value).
  std::string activePortName;
  int activePortType = 0;
  std::string monitorSource;
  // The module that made the sink, and the process id a tap of ours was made by (empty for
  // every other sink).
  std::uint32_t ownerModule = 0;
  std::string tapOwnerProcess;
  bool operator==(const PulseSink&) const = default;
};

// A sink's own volume: the average of its channels against the server's normal volume (1 is
// 100 %), and its mute.
struct PulseSinkVolume {
  double level = 0;
  bool muted = false;
};

// One playback stream of some client.
struct PulseSinkInput {
  std::uint32_t index = 0;
  std::uint32_t sink = 0;
  std::uint32_t client = 0;
};

// A PulseAudio (or PipeWire-pulse) client on a threaded main loop of its own. It reconnects by
// itself when the server goes away and comes back. Blocking calls must not be made from its
// callbacks; they fail (status non-zero, empty result) while there is no connection.
class PulseClient {
 public:
  // Called on the client's thread with its loop locked: post the work elsewhere, never call
  // back into the client from them.
  struct Events {
    // Sinks were added, removed or changed.
    std::function<void()> sinksChanged;
    // The server's default sink changed.
    std::function<void()> defaultSinkChanged;
    // The connection was made (true) or lost (false).
    std::function<void(bool)> connectionChanged;
  };

  // `server` is a server address ("unix:/path"); empty for the user's default server.
  PulseClient(std::string server, Events events);
  ~PulseClient();
  PulseClient(const PulseClient&) = delete;
  PulseClient& operator=(const PulseClient&) = delete;

  bool isConnected() const;
  // Waits up to `seconds` for a connection.
  bool waitForConnection(double seconds);

  std::vector<PulseSink> sinks();
  std::optional<std::string> defaultSinkName();
  std::int32_t setDefaultSink(const std::string& name);
  std::vector<PulseSinkInput> sinkInputs();
  // Every move made here is this program's own, never the user's choice (see routeStreams).
  std::int32_t moveSinkInput(std::uint32_t index, const std::string& sink);
  // The module's index, or nullopt when loading failed.
  std::optional<std::uint32_t> loadModule(const std::string& name, const std::string& arguments);
  std::int32_t unloadModule(std::uint32_t index);
  // The sink's own volume; nullopt when it is unknown or there is no connection.
  std::optional<PulseSinkVolume> sinkVolume(std::uint32_t index);
  // Scales every channel so that their average is `volume.level` (the balance stays), then sets
  // the mute. 0 when the server took both; non-zero otherwise.
  std::int32_t setSinkVolume(std::uint32_t index, const PulseSinkVolume& volume);
  // This client's own index on the server; its streams are never moved by `routeStreams`.
  std::optional<std::uint32_t> ownClientIndex();

  // While set, every stream of another client is put where the routing says, now and whenever
  // one appears or changes, and the monitor playback idles while none plays on the tap.
  void routeStreams(std::optional<StreamRouting> routing);

  // Starts a record stream on the monitor of `tapSink` feeding a playback stream on `sink` through
  // `render`. 0 on success; non-zero when a stream could not be made (nothing is left running).
  // `sinkIsDevice` when the sink is a device with a clock of its own.
  std::int32_t startMonitorPlayback(const std::string& tapSink, const std::string& sink, bool sinkIsDevice,
                                    PulseRender render, void* renderContext);
  // Stops both streams; safe when none runs.
  void stopMonitorPlayback();
  // True while both streams are connected.
  bool isMonitorPlaybackRunning() const;
  // What the monitor playback has done since it started; all zero when none runs.
  MonitorPlaybackStats monitorPlaybackStats() const;
  // How the client's own thread, which carries the monitor playback, was made to run in real
  // time; asked for when the first playback starts.
  RealtimeGrant threadRealtimeGrant() const;

  // Sample format of the monitor playback.
  static constexpr std::uint32_t kRate = PulseMonitorPlayback::kRate;
  static constexpr std::uint32_t kChannels = PulseMonitorPlayback::kChannels;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorrel::linux_backend
