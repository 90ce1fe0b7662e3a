#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_carrier.h"
#include "platform/audio_hardware.h"

namespace quorrel::mac {

inline constexpr const char* kTapName = "Quorrel Volume Tap";
inline constexpr const char* kAggregateDeviceName = "Quorrel Audio Engine";
inline constexpr const char* kAggregateUIDPrefix = "com.tovarek.quorrel.agg.";
// The uid prefix of the program's own aggregate devices, which are never offered as outputs.
inline constexpr const char* kOwnDeviceUIDPrefix = "com.tovarek.quorrel.";

// The carrier of a Mac-shaped audio hardware layer (the simulated Mac, a macOS backend): outputs
// are the devices with an output stream, the bridge is a process tap of every other process, a
// private aggregate device playing to the target and an I/O procedure running the render. Each
// step is logged under the layer's own call names, and its failure becomes the user's text:
// the tap's "needs permission", "Aggregate error (…)", "<render callback> error (…)", "Start
// error (…)". The bridge objects are used only on the audio set-up queue, so they need no lock.
class MacAudioCarrier : public platform::AudioCarrier {
 public:
  explicit MacAudioCarrier(platform::AudioHardware& audio) : audio_(audio) {}

  platform::CarrierNames names() const override;
  void setLog(platform::CarrierLog log) override { log_ = std::move(log); }
  platform::CarrierStatus outputs(platform::AudioOutputList& list) override;
  platform::CarrierStatus setDefaultOutput(const std::string& uid) override;
  platform::CarrierStatus ownVolume(const std::string& uid, platform::OwnVolume& volume) override;
  platform::CarrierStatus setOwnVolume(const std::string& uid, const platform::OwnVolume& volume) override;
  platform::CarrierStatus watchOutputs(platform::OutputsChanged defaultChanged,
                                       platform::OutputsChanged listChanged) override;
  // The process tap, the aggregate device on the target, the I/O procedure; then the late
  // exclusion of this process once its process object exists.
  platform::BridgeStart startBridge(const platform::BridgeTarget& target, const platform::BridgeOptions& options,
                                    std::shared_ptr<platform::BridgeRender> render) override;
  // Stops and destroys the I/O procedure, then the aggregate device, then the tap.
  void stopBridge() override;
  platform::CarrierStatus setCallsDirect(bool keepsCallsDirect) override;
  platform::BridgeHealth bridgeHealth() const override;
  platform::BridgeStatistics bridgeStatistics() const override { return {}; }

  // The bridge's objects; none (0, nullopt) while no bridge exists. Set-up queue.
  platform::AudioObjectID tapID() const { return tapID_; }
  platform::AudioObjectID aggregateDeviceID() const { return aggregateDeviceID_; }
  std::optional<platform::IOProcID> ioProcID() const { return ioProcID_; }

 private:
  void log(const std::string& line) const;
  // The listed output with that uid; nullopt when none.
  std::optional<platform::AudioObjectID> deviceWithUID(const std::string& uid);
  std::optional<platform::AudioObjectID> ownProcessObject();

  platform::AudioHardware& audio_;
  platform::CarrierLog log_;
  platform::AudioObjectID tapID_ = platform::kNoAudioObject;
  platform::AudioObjectID aggregateDeviceID_ = platform::kNoAudioObject;
  std::optional<platform::IOProcID> ioProcID_;
  // The description the tap was made with; its calls choice outlives the bridge.
  platform::TapDescription tapDescription_;
  // From a successful start to the stop; read on any thread.
  std::atomic<bool> running_{false};
};

}  // namespace quorrel::mac
