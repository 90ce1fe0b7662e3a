#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "platform/audio_carrier.h"
#include "platform/linux/audio/pulse_client.h"
#include "platform/linux/audio/tap_watcher.h"
#include "platform/linux/desktop_options.h"
#include "platform/linux/main_queue_handlers.h"

namespace quorrel::linux_backend {

// The bridge carrier of a PulseAudio (or PipeWire-pulse) server.
// - Outputs are the sinks: uid = sink name, name = description, own volume = the sink's
//   hardware-volume flag, connection from the active port and device.bus, virtual for sinks
//   that are not hardware. Our tap sinks are never listed.
// - The bridge's tap is a null sink of ours (named under kTapSinkPrefix, marked with the owner
//   property), every other client's stream is moved onto it, and each new one as it appears;
//   this program's own streams never are, and calls stay on the target when they are kept
//   direct. A record stream on the tap's monitor feeds our playback stream on the target through
//   the render routine, which runs in that stream's callback.
// - Stopping moves the streams to the default output as it is then (the target unless the user
//   picked another), stops our streams and unloads the null sink.
// - A tap left behind by a killed run is removed by the run's watcher as soon as the run has
//   ended (see TapWatcher), or else when the next run reaches the server, and its streams put
//   back.
class PulseAudioCarrier : public platform::AudioCarrier {
 public:
  PulseAudioCarrier(Dispatcher& dispatcher, const DesktopOptions& options);
  ~PulseAudioCarrier() override;

  // True while the sound server is reached.
  bool isConnected() const { return client_->isConnected(); }
  bool waitForConnection(double seconds) { return client_->waitForConnection(seconds); }
  // What the running bridge's playback has done (underruns, fill, rate); zero when none runs.
  MonitorPlaybackStats monitorPlaybackStats() const { return client_->monitorPlaybackStats(); }
  RealtimeGrant bridgeThreadRealtimeGrant() const { return client_->threadRealtimeGrant(); }

  platform::CarrierNames names() const override;
  void setLog(platform::CarrierLog log) override { log_ = std::move(log); }
  platform::CarrierStatus outputs(platform::AudioOutputList& list) override;
  platform::CarrierStatus setDefaultOutput(const std::string& uid) override;
  // A sink's own volume and mute, read and set through the sound server.
  platform::CarrierStatus ownVolume(const std::string& uid, platform::OwnVolume& volume) override;
  platform::CarrierStatus setOwnVolume(const std::string& uid, const platform::OwnVolume& volume) override;
  platform::CarrierStatus watchOutputs(platform::OutputsChanged defaultChanged,
                                       platform::OutputsChanged listChanged) override;
  platform::BridgeStart startBridge(const platform::BridgeTarget& target, const platform::BridgeOptions& options,
                                    std::shared_ptr<platform::BridgeRender> render) override;
  void stopBridge() override;
  platform::CarrierStatus setCallsDirect(bool keepsCallsDirect) override;
  platform::BridgeHealth bridgeHealth() const override;
  platform::BridgeStatistics bridgeStatistics() const override;

 private:
  struct Bridge {
    std::uint32_t module = 0;
    std::string tapSink;
    std::string targetSink;
    std::shared_ptr<platform::BridgeRender> render;
  };

  void log(const std::string& line) const;
  std::optional<PulseSink> sinkNamed(const std::string& name);
  // Routes the streams onto the running bridge's tap.
  void routeStreams(const Bridge& bridge);
  // Stops routing and moves the streams on the tap to where they are heard without the bridge.
  void releaseStreams(const Bridge& bridge);
  // Unloads the tap's null sink while it is there: a server that went away took it along, and
  // a restarted one numbers its modules anew.
  platform::CarrierStatus unloadTap(const Bridge& bridge);
  // Once per connection: removes the taps of processes that are gone, with their streams put back.
  void removeLeftoverTaps();
  static void render(void* context, const float* input, float* output, std::size_t frames,
                     std::uint32_t channels) noexcept;

  std::unique_ptr<PulseClient> client_;
  platform::CarrierLog log_;
  // Started with the first tap.
  std::vector<std::string> watcherCommand_;
  std::string soundServer_;
  std::unique_ptr<TapWatcher> watcher_;
  MainQueueHandlers<> defaultOutputHandlers_;
  MainQueueHandlers<> listHandlers_;
  // Handlers are never removed.
  std::vector<Subscription> handlerSubscriptions_;

  // The set-up queue starts and stops the bridge; the lock guards it and the sweep.
  std::mutex mutex_;
  std::optional<Bridge> bridge_;
  bool keepsCallsDirect_ = true;
  std::atomic<bool> running_{false};
  // Counts connections made; the leftover sweep has run for `sweptConnection_`.
  std::atomic<std::uint64_t> connections_{0};
  std::uint64_t sweptConnection_ = 0;
};

}  // namespace quorrel::linux_backend
