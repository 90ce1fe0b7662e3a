#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "platform/audio_carrier.h"
#include "platform/linux/audio/pipewire_connection.h"
#include "platform/linux/desktop_options.h"
#include "platform/linux/main_queue_handlers.h"

namespace quorrel::linux_backend {

// The bridge carrier of a PipeWire session, in PipeWire's own protocol (its pulse service is not
// needed).
// - Outputs are the Audio/Sink nodes: uid = node name, name = description; a device's node has a
//   volume of its own, a virtual sink has not; the connection is read from the device node's
//   name (PipeWire names ALSA nodes after the bus and the profile). Our tap is never listed.
// - The bridge's tap is a null-sink node of this carrier's connection, so it goes when the
//   program goes, however it ends; the filter node, linked from the tap's monitor ports to the
//   target, runs the render routine on PipeWire's data thread. Other clients' streams are moved
//   onto the tap by the session manager's metadata, without a target it would remember; calls
//   stay on the target when kept direct.
// - Stopping gives each stream back the target it had (or none: it follows the default output),
//   and removes the filter, its links and the tap.
class PipewireAudioCarrier : public platform::AudioCarrier {
 public:
  PipewireAudioCarrier(Dispatcher& dispatcher, const DesktopOptions& options);
  ~PipewireAudioCarrier() override;

  bool isConnected() const { return connection_->isConnected(); }
  bool waitForConnection(double seconds) { return connection_->waitForConnection(seconds); }

  platform::CarrierNames names() const override;
  void setLog(platform::CarrierLog log) override { log_ = std::move(log); }
  platform::CarrierStatus outputs(platform::AudioOutputList& list) override;
  platform::CarrierStatus setDefaultOutput(const std::string& uid) override;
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
  void log(const std::string& line) const;
  std::optional<PipewireOutput> outputNamed(const std::string& uid) const;
  static void render(void* context, const float* input, float* output, std::size_t frames,
                     std::uint32_t channels) noexcept;

  MainQueueHandlers<> defaultOutputHandlers_;
  MainQueueHandlers<> listHandlers_;
  // Handlers are never removed.
  std::vector<Subscription> handlerSubscriptions_;
  std::unique_ptr<PipewireConnection> connection_;
  platform::CarrierLog log_;

  // The set-up queue starts and stops the bridge; the lock guards it.
  std::mutex mutex_;
  std::shared_ptr<platform::BridgeRender> render_;
  bool keepsCallsDirect_ = true;
  std::atomic<bool> running_{false};
};

}  // namespace quorrel::linux_backend
