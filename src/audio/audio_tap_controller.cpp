#include "audio/audio_tap_controller.h"

#include <algorithm>
#include <utility>

#include "audio/tap_bridge_render.h"
#include "audio/tap_gain.h"
#include "services/diagnostic_log.h"

namespace quorrel {

using Kind = AudioTapStatus::Kind;

namespace {

TapBuildResult buildResultOf(const platform::BridgeStart& start) {
  switch (start.kind) {
    case platform::BridgeStart::Kind::started: return TapBuildResult::success();
    case platform::BridgeStart::Kind::needsPermission: return TapBuildResult::needsPermission();
    case platform::BridgeStart::Kind::failed: break;
  }
  return TapBuildResult::failure(start.message);
}

}  // namespace

std::shared_ptr<AudioTapController> AudioTapController::create(Collaborators collaborators) {
  std::shared_ptr<AudioTapController> controller(new AudioTapController(std::move(collaborators)));
  controller->start();
  return controller;
}

AudioTapController::AudioTapController(Collaborators collaborators)
    : collaborators_(std::move(collaborators)),
      audioSetupQueue_(collaborators_.dispatcher.makeSerialQueue(kAudioSetupQueueLabel)),
      render_(std::make_shared<TapBridgeRender>(dspState_)) {
  // The stored settings are assigned before the observers exist, so reading them writes nothing.
  volume_.set(std::clamp(collaborators_.settings.doubleValue(kAudioVolumeKey).value_or(kDefaultVolume), 0.0, kMaxBoostedVolume));
  boostEnabled_.set(collaborators_.settings.booleanReading(kAudioBoostKey).value_or(false));
  isEnabled_.set(collaborators_.settings.boolValue(kAudioEnabledKey).value_or(true));
  keepsCallsDirect_.set(collaborators_.settings.boolValue(kAudioCallsDirectKey).value_or(true));
}

AudioTapController::~AudioTapController() = default;

void AudioTapController::start() {
  collaborators_.audio.setLog([](const std::string& line) { diagnosticLog(line); });
  installObservers();
  std::weak_ptr<AudioTapController> weak = weak_from_this();
  monitor_ = std::make_shared<BridgeMonitor>(collaborators_.dispatcher, dspState_,
                                             collaborators_.audio.names().renderCallback, [weak] {
    if (auto self = weak.lock()) self->rebuildStuckBridge();
  });
  diagnosticLog("=== Quorrel AudioTapController Init ===");
  updateDSPGain();
  installDeviceListeners();
  refreshDevices();
}

void AudioTapController::installObservers() {
  volume_.setChangeHandler([this](double) {
    collaborators_.settings.setValue(kAudioVolumeKey, volume());
    updateDSPGain();
  });
  isMuted_.setChangeHandler([this](bool) { updateDSPGain(); });
  boostEnabled_.setChangeHandler([this](bool) {
    collaborators_.settings.setValue(kAudioBoostKey, boostEnabled());
    if (!boostEnabled() && volume() > kMaxVolume) volume_.set(kMaxVolume);
    updateDSPGain();
  });
  isEnabled_.setChangeHandler([this](bool) {
    collaborators_.settings.setValue(kAudioEnabledKey, isEnabled());
    reconcileBridge();
  });
  keepsCallsDirect_.setChangeHandler([this](bool) {
    collaborators_.settings.setValue(kAudioCallsDirectKey, keepsCallsDirect());
    audioSetupQueue_->post(weakly(shared_from_this(), [direct = keepsCallsDirect()](AudioTapController& self) {
      (void)self.collaborators_.audio.setCallsDirect(direct);
    }));
  });
  status_.setChangeHandler([this](const AudioTapStatus&) { onStatusChanged(); });
}

void AudioTapController::onStatusChanged() {
  const bool active = status().is(Kind::activeDriverless);
  collaborators_.routingBox.update([active](KeyRoutingSnapshot& snapshot) { snapshot.isControllingVolume = active; });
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
  Dispatcher* dispatcher = &collaborators_.dispatcher;
  // Each change of the list schedules its own refresh; changes within the delay are not merged.
  (void)collaborators_.audio.watchOutputs(
      [weak, dispatcher] {
        dispatcher->main().post([weak] {
          if (auto self = weak.lock()) self->refreshDevices();
        });
      },
      [weak, dispatcher] {
        dispatcher->main().postAfter(kDeviceListRefreshDelay, [weak] {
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
  QUORREL_CHECK_MAIN_QUEUE();
  audioSetupQueue_->post(weakly(shared_from_this(), [](AudioTapController& self) {
    DeviceScan scan = scanOutputDevices(self.collaborators_.audio);
    self.collaborators_.dispatcher.main().post(weakly(self.shared_from_this(), [scan = std::move(scan)](AudioTapController& main) {
      main.outputDevices_.set(scan.devices);
      main.currentDefaultDevice_.set(scan.defaultDevice);
      diagnosticLog(devicesRefreshedLogLine(scan));
      main.reconcileBridge();
    }));
  }));
}

void AudioTapController::selectOutputDevice(const std::string& uid) {
  QUORREL_CHECK_MAIN_QUEUE();
  // The carrier logs the request in its own words; a refusal changes nothing.
  if (collaborators_.audio.setDefaultOutput(uid) != platform::kCarrierSuccess) return;
  collaborators_.dispatcher.main().postAfter(kSelectOutputRefreshDelay, weakly(shared_from_this(), [](AudioTapController& self) {
    self.refreshDevices();
  }));
}

std::optional<OutputAudioDevice> AudioTapController::bridgeCandidate() const {
  return quorrel::bridgeCandidate(outputDevices());
}

std::string AudioTapController::bundleIdentifier() const {
  return collaborators_.bundleIdentifier.empty() ? kDefaultBundleIdentifier : collaborators_.bundleIdentifier;
}

void AudioTapController::reconcileBridge() {
  const bool watchdogRebuild = std::exchange(rebuildingStuckBridge_, false);
  const std::optional<OutputAudioDevice> target = currentDefaultDevice();
  if (!isEnabled() || !target) {
    stopBridge();
    status_.set(AudioTapStatus::idleNativeVolume());
    return;
  }
  if (isBackgroundMusicName(target->name) && bridgeCandidate()) {
    stopBridge();
    status_.set(AudioTapStatus::backgroundMusicActive());
    return;
  }
  if (target->hasNativeVolume) {
    stopBridge();
    status_.set(AudioTapStatus::idleNativeVolume());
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
  audioSetupQueue_->post(weakly(shared_from_this(), [device = *target, bundle = bundleIdentifier(),
                                                     direct = keepsCallsDirect(), generation](AudioTapController& self) {
    // Whatever bridge existed goes first, so a switch of outputs never leaves two.
    self.collaborators_.audio.stopBridge();
    self.dspState_->resetForStart();
    const TapBuildResult result = buildResultOf(self.collaborators_.audio.startBridge(
        {device.uid, device.name}, {bundle, direct}, self.render_));
    self.collaborators_.dispatcher.main().post(weakly(self.shared_from_this(), [result, device, generation](AudioTapController& main) {
      main.applyBuildResult(result, device, generation);
    }));
  }));
  // A watchdog rebuild of the same output keeps showing it active.
  const bool keepStatus = watchdogRebuild && status() == AudioTapStatus::activeDriverless(target->name);
  if (!keepStatus) status_.set(AudioTapStatus::starting(target->name));
}

void AudioTapController::stopBridge() {
  activeTargetUID_.reset();
  ++buildGeneration_;
  audioSetupQueue_->post(weakly(shared_from_this(), [](AudioTapController& self) { self.collaborators_.audio.stopBridge(); }));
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
      status_.set(AudioTapStatus::activeDriverless(device.name));
      break;
    case TapBuildResult::Kind::needsPermission:
      activeTargetUID_.reset();
      status_.set(AudioTapStatus::needsPermission());
      break;
    case TapBuildResult::Kind::failure:
      activeTargetUID_.reset();
      status_.set(AudioTapStatus::error(result.message));
      break;
  }
}

void AudioTapController::showVolumeIndicator(HUDKind kind, double value) {
  const auto& device = currentDefaultDevice();
  const auto displays = collaborators_.externalDisplays.externalDisplayIDs();
  const std::optional<std::uint32_t> display =
      displays.empty() ? std::nullopt : std::optional<std::uint32_t>(displays.front());
  collaborators_.indicator.show(kind, device ? device->name : kFallbackOutputName, display, value);
}

void AudioTapController::setVolume(double value, bool showIndicator) {
  QUORREL_CHECK_MAIN_QUEUE();
  const double v = std::clamp(value, 0.0, maxVolume());
  if (v > kSilentVolume && isMuted()) isMuted_.set(false);
  volume_.set(v);
  if (showIndicator) showVolumeIndicator(v <= kSilentVolume || isMuted() ? HUDKind::mute : HUDKind::volume, v);
}

void AudioTapController::setMuted(bool muted) {
  QUORREL_CHECK_MAIN_QUEUE();
  isMuted_.set(muted);
}

void AudioTapController::setBoostEnabled(bool enabled) {
  QUORREL_CHECK_MAIN_QUEUE();
  boostEnabled_.set(enabled);
}

void AudioTapController::setEnabled(bool enabled) {
  QUORREL_CHECK_MAIN_QUEUE();
  isEnabled_.set(enabled);
}

void AudioTapController::setKeepsCallsDirect(bool direct) {
  QUORREL_CHECK_MAIN_QUEUE();
  keepsCallsDirect_.set(direct);
}

void AudioTapController::toggleMute(bool showIndicator) {
  QUORREL_CHECK_MAIN_QUEUE();
  isMuted_.set(!isMuted());
  if (showIndicator) {
    showVolumeIndicator(isMuted() ? HUDKind::mute : HUDKind::volume, isMuted() ? 0.0 : volume());
  }
}

bool AudioTapController::handleVolumeKey(std::uint8_t direction, bool isMute, bool fine) {
  QUORREL_CHECK_MAIN_QUEUE();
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
  volume_.set(0.0);
  isMuted_.set(true);
  showVolumeIndicator(HUDKind::mute, 0.0);
  return true;
}

void AudioTapController::reconnect() {
  QUORREL_CHECK_MAIN_QUEUE();
  activeTargetUID_.reset();
  refreshDevices();
}

void AudioTapController::rebuildStuckBridge() {
  rebuildingStuckBridge_ = true;
  reconnect();
}

void AudioTapController::shutdownAndWait() {
  QUORREL_CHECK_MAIN_QUEUE();
  collaborators_.routingBox.update([](KeyRoutingSnapshot& snapshot) { snapshot.isControllingVolume = false; });
  // Nothing may rebuild the bridge or adopt a build result once it is being torn down.
  monitor_->stop();
  ++buildGeneration_;

  auto done = collaborators_.dispatcher.makeSemaphore();
  audioSetupQueue_->post([weak = weak_from_this(), done] {
    if (auto self = weak.lock()) self->collaborators_.audio.stopBridge();
    done->signal();
  });
  // Quitting goes on whether or not the teardown finished in time.
  (void)done->wait(kShutdownWait);
}

bool AudioTapController::waitForSetupWork(Duration timeout) {
  QUORREL_CHECK_MAIN_QUEUE();
  // The queue is serial: once this task runs, every earlier one has ended.
  auto done = collaborators_.dispatcher.makeSemaphore();
  audioSetupQueue_->post([done] { done->signal(); });
  return done->wait(timeout);
}

}  // namespace quorrel
