#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "platform/audio_hardware.h"
#include "platform/linux/audio/pulse_client.h"
#include "platform/linux/audio/tap_watcher.h"
#include "platform/linux/desktop_options.h"
#include "platform/linux/main_queue_handlers.h"

namespace quorrel::linux_backend {

// The audio hardware layer over a PulseAudio (or PipeWire-pulse) server.
// - Devices are the sinks: identifier = sink index + 1 (0 means none), uid = sink name, name =
//   description, volume = the sink's hardware-volume flag, transport from the active port and
//   device.bus, virtual for sinks that are not hardware.
// - A process tap is a null sink of ours (uid under "com.tovarek.quorrel.", described as the
//   tap's name, marked with the owner property). While an aggregate device reads it, every other
//   client's stream is moved onto it, and each new one as it appears; this program's own streams
//   never are, and calls stay on the target when the tap keeps them direct. A tap left behind by
//   a killed run is removed by the run's watcher as soon as the run has ended (see TapWatcher),
//   or else when the next run reaches the server, and its streams put back.
// - An aggregate device is our playback stream to its main sub-device, fed from the tap's
//   monitor; its I/O procedure runs in the stream's callback. Stopping it stops the stream and
//   moves the streams to the default output as it is then (that sub-device unless the user picked
//   another); destroying the tap removes the null sink.
// Tap, aggregate and process objects have identifiers of their own, never reused, so that an
// identifier held across a server restart names nothing instead of something else.
class LinuxAudioHardware : public platform::AudioHardware {
 public:
  LinuxAudioHardware(Dispatcher& dispatcher, const DesktopOptions& options);
  ~LinuxAudioHardware() override;

  // True while the sound server is reached.
  bool isConnected() const { return client_->isConnected(); }
  bool waitForConnection(double seconds) { return client_->waitForConnection(seconds); }
  // What the running bridge's playback has done (underruns, fill, rate); zero when none runs.
  MonitorPlaybackStats monitorPlaybackStats() const { return client_->monitorPlaybackStats(); }
  RealtimeGrant bridgeThreadRealtimeGrant() const { return client_->threadRealtimeGrant(); }

  platform::AudioStatus deviceIDs(std::vector<platform::AudioObjectID>& devices) override;
  platform::AudioStatus defaultOutputDevice(platform::AudioObjectID& device) override;
  platform::AudioStatus outputStreamCount(platform::AudioObjectID device, std::uint32_t& count) override;
  platform::AudioStatus deviceUID(platform::AudioObjectID device, std::optional<std::string>& uid) override;
  platform::AudioStatus deviceName(platform::AudioObjectID device, std::optional<std::string>& name) override;
  platform::AudioStatus transportType(platform::AudioObjectID device, std::uint32_t& transport) override;
  bool hasOutputVolume(platform::AudioObjectID device, std::uint32_t element) override;
  platform::AudioStatus isOutputVolumeSettable(platform::AudioObjectID device, std::uint32_t element,
                                               bool& settable) override;
  platform::AudioStatus setDefaultOutputDevice(platform::AudioObjectID device) override;
  // A sink's own volume and mute, read and set through the sound server.
  platform::AudioStatus ownVolume(platform::AudioObjectID device, platform::OwnVolume& volume) override;
  platform::AudioStatus setOwnVolume(platform::AudioObjectID device, const platform::OwnVolume& volume) override;
  std::int32_t currentProcessID() override;
  platform::AudioStatus processObject(std::int32_t processID, platform::AudioObjectID& object) override;
  platform::AudioStatus addDefaultOutputListener(platform::AudioListener listener) override;
  platform::AudioStatus addDeviceListListener(platform::AudioListener listener) override;
  platform::AudioStatus createProcessTap(const platform::TapDescription& description,
                                         platform::AudioObjectID& tap) override;
  platform::AudioStatus setTapDescription(platform::AudioObjectID tap,
                                          const platform::TapDescription& description) override;
  platform::AudioStatus createAggregateDevice(const platform::AggregateDeviceDescription& description,
                                              platform::AudioObjectID& device) override;
  platform::AudioStatus createIOProc(platform::AudioObjectID device, platform::IOBlock block,
                                     std::optional<platform::IOProcID>& procID) override;
  platform::AudioStatus startDevice(platform::AudioObjectID device, platform::IOProcID procID) override;
  platform::AudioStatus stopDevice(platform::AudioObjectID device, platform::IOProcID procID) override;
  platform::AudioStatus destroyIOProc(platform::AudioObjectID device, platform::IOProcID procID) override;
  platform::AudioStatus destroyAggregateDevice(platform::AudioObjectID device) override;
  platform::AudioStatus destroyProcessTap(platform::AudioObjectID tap) override;
  platform::BridgeStepNames bridgeStepNames() const override;

 private:
  struct Tap {
    std::uint32_t module = 0;
    std::string sinkName;
    std::string uuid;
    // Where its streams go back to when the default output is missing or a tap of ours: the
    // sub-device of the aggregate that last read it.
    std::string returnSink;
    bool keepsCallsDirect = true;
  };
  struct IOProc {
    platform::IOProcID id = 0;
    platform::IOBlock block;
  };
  struct Aggregate {
    platform::AudioObjectID tap = 0;
    std::string targetSink;
    std::unique_ptr<IOProc> proc;
    bool running = false;
  };

  std::optional<PulseSink> sink(platform::AudioObjectID device);
  // Routes the streams onto the tap the running aggregate reads, if any.
  void routeStreamsFor(const Aggregate& aggregate, const Tap& tap);
  // Stops routing and moves the streams on the tap to its return sink.
  void releaseStreams(const Tap& tap);
  // Once per connection: removes the taps of processes that are gone, with their streams put back.
  void removeLeftoverTaps();
  static void render(void* context, const float* input, float* output, std::size_t frames,
                     std::uint32_t channels) noexcept;

  std::unique_ptr<PulseClient> client_;
  // Started with the first tap.
  std::vector<std::string> watcherCommand_;
  std::string soundServer_;
  std::unique_ptr<TapWatcher> watcher_;
  MainQueueHandlers<> defaultOutputListeners_;
  MainQueueHandlers<> deviceListListeners_;
  // Listeners are never removed.
  std::vector<Subscription> listenerSubscriptions_;

  // The bridge objects; the set-up queue builds and tears them down, the lock guards the maps.
  std::mutex mutex_;
  std::map<platform::AudioObjectID, Tap> taps_;
  std::map<platform::AudioObjectID, Aggregate> aggregates_;
  platform::AudioObjectID nextObject_ = 0;
  platform::IOProcID nextProc_ = 0;
  // Counts connections made; the leftover sweep has run for `sweptConnection_`.
  std::atomic<std::uint64_t> connections_{0};
  std::uint64_t sweptConnection_ = 0;
};

}  // namespace quorrel::linux_backend
