#include "audio/audio_tap_controller.h"

#include <algorithm>
#include <utility>

#include "app/services/diagnostic_log.h"
#include "audio/tap_gain.h"
#include "base/format.h"

namespace quorrel {

using Kind = AudioTapStatus::Kind;

std::shared_ptr<AudioTapController> AudioTapController::create(Collaborators collaborators) {
  std::shared_ptr<AudioTapController> controller(new AudioTapController(std::move(collaborators)));
  controller->start();
  return controller;
}

AudioTapController::AudioTapController(Collaborators collaborators)
    : c_(std::move(collaborators)),
      audioSetupQueue_(c_.dispatcher.makeSerialQueue(kAudioSetupQueueLabel)),
      bridge_(c_.audio) {
  // The stored settings are assigned before the observers exist, so reading them writes nothing.
  volume.set(std::clamp(c_.settings.doubleValue(kAudioVolumeKey).value_or(kDefaultVolume), 0.0, kMaxBoostedVolume));
  boostEnabled.set(c_.settings.booleanReading(kAudioBoostKey).value_or(false));
  isEnabled.set(c_.settings.boolValue(kAudioEnabledKey).value_or(true));
  keepsCallsDirect.set(c_.settings.boolValue(kAudioCallsDirectKey).value_or(true));
}

AudioTapController::~AudioTapController() = default;

void AudioTapController::start() {
  installObservers();
  std::weak_ptr<AudioTapController> weak = weak_from_this();
  monitor_ = std::make_shared<BridgeMonitor>(c_.dispatcher, dspState_, [weak] {
    if (auto self = weak.lock()) self->rebuildStuckBridge();
  });
  diagnosticLog("=== Quorrel AudioTapController Init ===");
  updateDSPGain();
  installDeviceListeners();
  refreshDevices();
}

void AudioTapController::installObservers() {
  volume.setChangeHandler([this](double) {
    c_.settings.setValue(kAudioVolumeKey, volume());
    updateDSPGain();
  });
  isMuted.setChangeHandler([this](bool) { updateDSPGain(); });
  boostEnabled.setChangeHandler([this](bool) {
    c_.settings.setValue(kAudioBoostKey, boostEnabled());
    if (!boostEnabled() && volume() > kMaxVolume) volume.set(kMaxVolume);
    updateDSPGain();
  });
  isEnabled.setChangeHandler([this](bool) {
    c_.settings.setValue(kAudioEnabledKey, isEnabled());
    reconcileBridge();
  });
  keepsCallsDirect.setChangeHandler([this](bool) {
    c_.settings.setValue(kAudioCallsDirectKey, keepsCallsDirect());
    audioSetupQueue_->post(weakly(shared_from_this(), [direct = keepsCallsDirect()](AudioTapController& self) {
      self.bridge_.setKeepsCallsDirect(direct);
    }));
  });
  status.setChangeHandler([this](const AudioTapStatus&) { onStatusChanged(); });
}

void AudioTapController::onStatusChanged() {
  const bool active = status().is(Kind::activeDriverless);
  c_.routingBox.update([active](KeyRoutingSnapshot& snapshot) { snapshot.isControllingVolume = active; });
  if (active) {
    monitor_->start();
  } else {
    monitor_->stop();
  }
}

void AudioTapController::installDeviceListeners() {
  if (listenersInstalled_) return;
  listenersInstalled_ = true;
  std::weak_ptr<AudioTapController> weak = weak_from_this();
  Dispatcher* dispatcher = &c_.dispatcher;
  (void)c_.audio.addDefaultOutputListener([weak, dispatcher] {
    dispatcher->main().post([weak] {
      if (auto self = weak.lock()) self->refreshDevices();
    });
  });
  // Each change schedules its own refresh; calls within the delay are not merged.
  (void)c_.audio.addDeviceListListener([weak, dispatcher] {
    dispatcher->main().postAfter(kDeviceListRefreshDelaySeconds, [weak] {
      if (auto self = weak.lock()) self->refreshDevices();
    });
  });
}

void AudioTapController::updateDSPGain() {
  const float gain = targetGainFor(volume(), isMuted());
  dspState_->targetGain.store(gain, std::memory_order_relaxed);
  diagnosticLog(gainLogLine(gain, volume(), isMuted()));
}

void AudioTapController::refreshDevices() {
  audioSetupQueue_->post(weakly(shared_from_this(), [](AudioTapController& self) {
    DeviceScan scan = scanOutputDevices(self.c_.audio);
    self.c_.dispatcher.main().post(weakly(self.shared_from_this(), [scan = std::move(scan)](AudioTapController& main) {
      main.outputDevices.set(scan.devices);
      main.currentDefaultDevice.set(scan.defaultDevice);
      diagnosticLog(devicesRefreshedLogLine(scan));
      main.reconcileBridge();
    }));
  }));
}

void AudioTapController::selectOutputDevice(platform::AudioObjectID device) {
  const auto result = c_.audio.setDefaultOutputDevice(device);
  diagnosticLog("selectOutputDevice(" + std::to_string(device) + ") -> err=" + formatStatus(result));
  if (result != platform::kAudioSuccess) return;
  c_.dispatcher.main().postAfter(kSelectOutputRefreshDelaySeconds, weakly(shared_from_this(), [](AudioTapController& self) {
    self.refreshDevices();
  }));
}

std::optional<OutputAudioDevice> AudioTapController::bridgeCandidate() const {
  return quorrel::bridgeCandidate(outputDevices());
}

std::string AudioTapController::bundleIdentifier() const {
  return c_.bundleIdentifier.empty() ? kDefaultBundleIdentifier : c_.bundleIdentifier;
}

void AudioTapController::reconcileBridge() {
  const bool watchdogRebuild = std::exchange(rebuildingStuckBridge_, false);
  const std::optional<OutputAudioDevice> target = currentDefaultDevice();
  if (!isEnabled() || !target) {
    stopBridge();
    status.set(AudioTapStatus::idleNativeVolume());
    return;
  }
  if (isBackgroundMusicName(target->name) && bridgeCandidate()) {
    stopBridge();
    status.set(AudioTapStatus::backgroundMusicActive());
    return;
  }
  if (target->hasNativeVolume) {
    stopBridge();
    status.set(AudioTapStatus::idleNativeVolume());
    return;
  }
  // A refresh that keeps the default output (the bridge's own aggregate device appearing, for
  // one) leaves a running or half-built bridge alone.
  if (activeTargetUID_ == target->uid && (status().is(Kind::starting) || status().is(Kind::activeDriverless))) {
    return;
  }

  // The build is submitted before the status is assigned, so that anything an observer of the
  // status does (a stop, another start) is submitted after it and supersedes it.
  activeTargetUID_ = target->uid;
  const std::uint64_t generation = ++buildGeneration_;
  audioSetupQueue_->post(weakly(shared_from_this(), [device = *target, state = dspState_, bundle = bundleIdentifier(),
                                                     direct = keepsCallsDirect(), generation](AudioTapController& self) {
    // Whatever bridge existed goes first, so a switch of outputs never leaves two.
    self.bridge_.teardownBridge();
    const TapBuildResult result = self.bridge_.buildTap(device, state, bundle, direct);
    self.c_.dispatcher.main().post(weakly(self.shared_from_this(), [result, device, generation](AudioTapController& main) {
      main.applyBuildResult(result, device, generation);
    }));
  }));
  // A watchdog rebuild of the same output keeps showing it active.
  const bool keepStatus = watchdogRebuild && status() == AudioTapStatus::activeDriverless(target->name);
  if (!keepStatus) status.set(AudioTapStatus::starting(target->name));
}

void AudioTapController::stopBridge() {
  activeTargetUID_.reset();
  ++buildGeneration_;
  audioSetupQueue_->post(weakly(shared_from_this(), [](AudioTapController& self) { self.bridge_.teardownBridge(); }));
}

void AudioTapController::applyBuildResult(const TapBuildResult& result, const OutputAudioDevice& device,
                                          std::uint64_t generation) {
  // A later start or stop was submitted after this build; the set-up queue has torn (or will
  // tear) its bridge down, so its result must not become the status.
  if (generation != buildGeneration_) {
    diagnosticLog("Ignoring superseded build result for \"" + device.name + "\"");
    return;
  }
  switch (result.kind) {
    case TapBuildResult::Kind::success:
      activeTargetUID_ = device.uid;
      status.set(AudioTapStatus::activeDriverless(device.name));
      break;
    case TapBuildResult::Kind::needsPermission:
      activeTargetUID_.reset();
      status.set(AudioTapStatus::needsPermission());
      break;
    case TapBuildResult::Kind::failure:
      activeTargetUID_.reset();
      status.set(AudioTapStatus::error(result.message));
      break;
  }
}

void AudioTapController::showVolumeIndicator(HUDKind kind, double value) {
  const auto& device = currentDefaultDevice();
  const auto displays = c_.externalDisplays.externalDisplayIDs();
  const std::optional<std::uint32_t> display =
      displays.empty() ? std::nullopt : std::optional<std::uint32_t>(displays.front());
  c_.indicator.show(kind, device ? device->name : kFallbackOutputName, display, value);
}

void AudioTapController::setVolume(double value, bool showIndicator) {
  const double v = std::clamp(value, 0.0, maxVolume());
  if (v > kSilentVolume && isMuted()) isMuted.set(false);
  volume.set(v);
  if (showIndicator) showVolumeIndicator(v <= kSilentVolume || isMuted() ? HUDKind::mute : HUDKind::volume, v);
}

void AudioTapController::toggleMute(bool showIndicator) {
  isMuted.set(!isMuted());
  if (showIndicator) {
    showVolumeIndicator(isMuted() ? HUDKind::mute : HUDKind::volume, isMuted() ? 0.0 : volume());
  }
}

bool AudioTapController::handleVolumeKey(std::uint8_t direction, bool isMute, bool fine) {
  if (!status().is(Kind::activeDriverless)) return false;
  if (isMute) {
    toggleMute(true);
    return true;
  }
  if (direction != kVolumeDirectionUp && direction != kVolumeDirectionDown) return false;

  const double step = fine ? kFineVolumeStep : kVolumeStep;
  const double base = isMuted() ? 0.0 : volume();
  const double next = std::clamp(direction == kVolumeDirectionUp ? base + step : base - step, 0.0, maxVolume());
  if (next > kSilentVolume) {
    setVolume(next, true);
    return true;
  }
  volume.set(0.0);
  isMuted.set(true);
  showVolumeIndicator(HUDKind::mute, 0.0);
  return true;
}

void AudioTapController::reconnect() {
  activeTargetUID_.reset();
  refreshDevices();
}

void AudioTapController::rebuildStuckBridge() {
  rebuildingStuckBridge_ = true;
  reconnect();
}

void AudioTapController::shutdownAndWait() {
  c_.routingBox.update([](KeyRoutingSnapshot& snapshot) { snapshot.isControllingVolume = false; });
  // Nothing may rebuild the bridge or adopt a build result once it is being torn down.
  monitor_->stop();
  ++buildGeneration_;

  auto done = c_.dispatcher.makeSemaphore();
  audioSetupQueue_->post([weak = weak_from_this(), done] {
    if (auto self = weak.lock()) self->bridge_.teardownBridge();
    done->signal();
  });
  // Quitting goes on whether or not the teardown finished in time.
  (void)done->wait(kShutdownWaitSeconds);
}

bool AudioTapController::waitForSetupWork(double seconds) {
  // The queue is serial: once this task runs, every earlier one has ended.
  auto done = c_.dispatcher.makeSemaphore();
  audioSetupQueue_->post([done] { done->signal(); });
  return done->wait(seconds);
}

}  // namespace quorrel
