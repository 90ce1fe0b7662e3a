#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_tap_status.h"
#include "audio/bridge_monitor.h"
#include "audio/device_catalogue.h"
#include "audio/output_audio_device.h"
#include "audio/tap_dsp_state.h"
#include "base/dispatch.h"
#include "base/published.h"
#include "interfaces/external_displays.h"
#include "interfaces/key_routing_snapshot.h"
#include "interfaces/key_targets.h"
#include "interfaces/level_indicator.h"
#include "platform/audio_carrier.h"
#include "platform/settings_store.h"

namespace quorrel {

inline constexpr const char* kAudioVolumeKey = "quorrel_audio_volume";
inline constexpr const char* kAudioBoostKey = "quorrel_audio_boost";
inline constexpr const char* kAudioEnabledKey = "quorrel_audio_enabled";
inline constexpr const char* kAudioCallsDirectKey = "quorrel_audio_calls_direct";
inline constexpr const char* kAudioSetupQueueLabel = "com.tovarek.quorrel.audio-setup";
inline constexpr const char* kDefaultBundleIdentifier = "com.tovarek.quorrel";
inline constexpr const char* kFallbackOutputName = "5K iMac Audio";

inline constexpr double kDefaultVolume = 0.7;
inline constexpr double kMaxVolume = 1.0;
inline constexpr double kMaxBoostedVolume = 1.5;
inline constexpr double kVolumeStep = 1.0 / 16.0;
inline constexpr double kFineVolumeStep = 1.0 / 64.0;
// The device-list listener waits this long before rescanning; a selected output this long.
inline constexpr Duration kDeviceListRefreshDelay = std::chrono::milliseconds(350);
inline constexpr Duration kSelectOutputRefreshDelay = std::chrono::milliseconds(250);
// The quit-time teardown waits at most this long.
inline constexpr Duration kShutdownWait = std::chrono::milliseconds(400);

// Gives outputs without hardware volume a volume: decides when the audio bridge runs, keeps the
// device catalogue, persists volume, boost and enabled, answers the volume keys. Held by
// std::shared_ptr; every operation runs on the main thread unless it says otherwise.
class AudioTapController : public VolumeKeyTarget, public std::enable_shared_from_this<AudioTapController> {
 public:
  struct Collaborators {
    platform::AudioCarrier& audio;
    platform::SettingsStore& settings;
    Dispatcher& dispatcher;
    AtomicRoutingBox& routingBox;
    LevelIndicator& indicator;
    const ExternalDisplayList& externalDisplays;
    // The main bundle's identifier; empty when there is none.
    std::string bundleIdentifier;
  };

  // Reads the settings, installs the device listeners and starts the first refresh, after
  // which the bridge may start.
  static std::shared_ptr<AudioTapController> create(Collaborators collaborators);

  AudioTapController(const AudioTapController&) = delete;
  AudioTapController& operator=(const AudioTapController&) = delete;
  ~AudioTapController() override;

 private:
  Published<std::vector<OutputAudioDevice>> outputDevices_;
  Published<std::optional<OutputAudioDevice>> currentDefaultDevice_;
  Published<AudioTapStatus> status_;
  // 0 to 1.5; the property does not clamp, callers do.
  Published<double> volume_;
  Published<bool> isMuted_;
  Published<bool> boostEnabled_;
  Published<bool> isEnabled_;
  // Calls (a program that records while it plays, or plays as a telephone) bypass the bridge.
  Published<bool> keepsCallsDirect_;

 public:
  const Observable<std::vector<OutputAudioDevice>>& outputDevices{outputDevices_};
  const Observable<std::optional<OutputAudioDevice>>& currentDefaultDevice{currentDefaultDevice_};
  const Observable<AudioTapStatus>& status{status_};
  const Observable<double>& volume{volume_};
  const Observable<bool>& isMuted{isMuted_};
  const Observable<bool>& boostEnabled{boostEnabled_};
  const Observable<bool>& isEnabled{isEnabled_};
  const Observable<bool>& keepsCallsDirect{keepsCallsDirect_};

  // Rescans the devices on the set-up queue, publishes them and re-evaluates the bridge.
  void refreshDevices();
  // Makes the output with that uid the system's default output.
  void selectOutputDevice(const std::string& uid);
  // The first listed output the bridge can serve.
  std::optional<OutputAudioDevice> bridgeCandidate() const;

  void setVolume(double value, bool showIndicator);
  // Mutes or unmutes without the indicator.
  void setMuted(bool muted);
  // Allows volumes up to 150 %; turning it off brings a higher volume down to 100 %.
  void setBoostEnabled(bool enabled);
  // Lets the bridge run (or stops it) and stores the choice.
  void setEnabled(bool enabled);
  // Lets calls bypass the bridge (or not) and stores the choice.
  void setKeepsCallsDirect(bool direct);
  void toggleMute(bool showIndicator);
  bool handleVolumeKey(std::uint8_t direction, bool isMute, bool fine) override;
  // Forgets the current target and rebuilds from a fresh scan.
  void reconnect();
  // The watchdog's rebuild: like reconnect, but an active bridge stays active in the status
  // while it is rebuilt.
  void rebuildStuckBridge();
  // At quit: hands the volume keys back to the system, tears the bridge down on the set-up
  // queue and waits for it at most 0.4 s.
  void shutdownAndWait();
  // Waits at most `timeout` for the set-up queue to finish what it holds (a teardown that
  // outlasted the quit's wait); true when it did. Its tasks work on the platform's audio
  // carrier, so the platform may go only after this returned true.
  bool waitForSetupWork(Duration timeout);

  const TapDSPState& dspState() const { return *dspState_; }

 private:
  explicit AudioTapController(Collaborators collaborators);
  void start();
  void installObservers();
  void installDeviceListeners();
  void updateDSPGain();
  void reconcileBridge();
  void stopBridge();
  void applyBuildResult(const TapBuildResult& result, const OutputAudioDevice& device, std::uint64_t generation);
  void onStatusChanged();
  void showVolumeIndicator(HUDKind kind, double value);
  double maxVolume() const { return boostEnabled() ? kMaxBoostedVolume : kMaxVolume; }
  std::string bundleIdentifier() const;

  Collaborators collaborators_;
  std::shared_ptr<Queue> audioSetupQueue_;
  std::optional<std::string> activeTargetUID_;
  // Counts bridge submissions and stops, so that a build result that arrives after a later
  // start or stop is recognised and dropped.
  std::uint64_t buildGeneration_ = 0;
  std::shared_ptr<TapDSPState> dspState_ = std::make_shared<TapDSPState>();
  // The render the carrier runs, over dspState_.
  std::shared_ptr<platform::BridgeRender> render_;
  std::shared_ptr<BridgeMonitor> monitor_;
  bool listenersInstalled_ = false;
  bool rebuildingStuckBridge_ = false;
};

}  // namespace quorrel
