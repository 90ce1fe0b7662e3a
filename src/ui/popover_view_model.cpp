#include "ui/popover_view_model.h"

#include "audio/audio_tap_controller.h"
#include "base/dispatch.h"
#include "display/display_controller.h"
#include "display/night_light_controller.h"
#include "keys/media_key_interceptor.h"
#include "platform/event_tap.h"
#include "platform/system.h"
#include "platform/windowing.h"
#include "services/app_language.h"
#include "services/launch_at_login_manager.h"
#include "ui/compositor_keys_text.h"
#include "update/update_manager.h"

namespace quorrel::ui {

namespace {

constexpr PopoverPart kAllParts[] = {PopoverPart::frame, PopoverPart::displays,
                                     PopoverPart::audio, PopoverPart::settings};

}  // namespace

PopoverViewModel::PopoverViewModel(Controllers controllers, std::function<void()> onQuit,
                                   std::function<void(PopoverPart)> onChange)
    : controllers_(controllers), onQuit_(std::move(onQuit)), onChange_(std::move(onChange)) {
  observe(controllers_.language.isEnglish, {std::begin(kAllParts), std::end(kAllParts)});
  observe(controllers_.displays.displays, {PopoverPart::displays, PopoverPart::settings});
  observe(controllers_.displays.allowUltraDim, {PopoverPart::displays, PopoverPart::settings});
  observe(controllers_.displays.syncAllDisplays, {PopoverPart::settings});
  observe(controllers_.nightLight.schedule, {PopoverPart::settings});
  observe(controllers_.nightLight.state, {PopoverPart::settings});
  observe(controllers_.nightLight.givesWay, {PopoverPart::settings});
  observe(controllers_.audio.outputDevices, {PopoverPart::audio});
  observe(controllers_.audio.currentDefaultDevice, {PopoverPart::audio});
  observe(controllers_.audio.status, {PopoverPart::audio});
  observe(controllers_.audio.volume, {PopoverPart::audio});
  observe(controllers_.audio.isMuted, {PopoverPart::audio});
  observe(controllers_.audio.boostEnabled, {PopoverPart::audio});
  observe(controllers_.keys.hasAccessibilityPermission, {PopoverPart::frame, PopoverPart::settings});
  observe(controllers_.keys.keysHeldElsewhere, {PopoverPart::frame});
  observe(controllers_.keys.boundThroughDesktopShortcuts, {PopoverPart::settings});
  observe(controllers_.launchAtLogin.isEnabled, {PopoverPart::settings});
  observe(controllers_.updates.isUpdateAvailable, {PopoverPart::frame});
  observe(controllers_.updates.latestVersion, {PopoverPart::frame});
  observe(controllers_.updates.notice, {PopoverPart::frame});
  observe(controllers_.updates.isChecking, {PopoverPart::frame});
  observe(controllers_.updates.installFailure, {PopoverPart::frame});
}

template <class T>
void PopoverViewModel::observe(const Observable<T>& value, std::vector<PopoverPart> parts) {
  subscriptions_.push_back(value.subscribe([this, parts = std::move(parts)](const T&) {
    if (!onChange_) return;
    for (PopoverPart part : parts) onChange_(part);
  }));
}

bool PopoverViewModel::hasAccessibilityPermission() const {
  return controllers_.keys.hasAccessibilityPermission();
}

PopoverFrame PopoverViewModel::frame() const {
  const UpdateFacts update{controllers_.updates.isUpdateAvailable(), controllers_.updates.latestVersion(),
                           controllers_.updates.notice(), controllers_.updates.isChecking(),
                           controllers_.updates.installFailure()};
  return makePopoverFrame(controllers_.language, controllers_.system.desktopConventions(), update,
                          KeyboardFacts{hasAccessibilityPermission(), controllers_.keys.keysHeldElsewhere()},
                          controllers_.windowing.sessionNotices());
}

DisplaySection PopoverViewModel::displays() const {
  return makeDisplaySection(controllers_.displays, controllers_.language);
}

AudioSection PopoverViewModel::audio() const {
  return makeAudioSection(audioFacts(controllers_.audio), controllers_.language,
                          controllers_.system.desktopConventions());
}

SettingsRows PopoverViewModel::settings() const {
  return makeSettingsRows(controllers_.displays, controllers_.launchAtLogin, hasAccessibilityPermission(),
                          controllers_.language, controllers_.system.desktopConventions(),
                          waylandCompositorOf(controllers_.windowing.sessionNotices()),
                          controllers_.keys.boundThroughDesktopShortcuts());
}

NightLightRow PopoverViewModel::nightLight() const {
  return makeNightLightRow(controllers_.nightLight, controllers_.language);
}

void PopoverViewModel::chooseNightLight(NightLightRow::Choice choice) {
  NightLightController& n = controllers_.nightLight;
  switch (choice) {
    case NightLightRow::Choice::off:
      (void)n.setMode(NightSchedule::Mode::off);
      return;
    case NightLightRow::Choice::on:
      (void)n.setMode(NightSchedule::Mode::fixed);
      return;
    case NightLightRow::Choice::scheduled:
      (void)n.setMode(n.scheduledMode());
      return;
  }
}

void PopoverViewModel::toggleLanguage() { controllers_.language.toggle(); }

void PopoverViewModel::installUpdate() { controllers_.updates.confirmAndInstall(); }

void PopoverViewModel::quit() {
  if (onQuit_) onQuit_();
}

void PopoverViewModel::resetBrightness() { controllers_.displays.resetBrightnessToFull(); }

void PopoverViewModel::checkForUpdates() {
  UpdateManager& updates = controllers_.updates;
  controllers_.mainQueue.post([&updates] { updates.checkForUpdates(true); });
}

void PopoverViewModel::grantAccessibility() {
  // The prompt's answer is not used: the user decides later, and the permission poll notices.
  (void)controllers_.eventTaps.isProcessTrustedWithPrompt();
  controllers_.keys.refreshPermission(false);
}

void PopoverViewModel::rescanDisplays() { controllers_.displays.refreshDisplays(); }

void PopoverViewModel::dragBrightnessSlider(std::uint32_t displayID, double value) {
  controllers_.displays.setBrightnessFromSlider(displayID, value);
}

void PopoverViewModel::choosePreset(std::uint32_t displayID, double level) {
  controllers_.displays.setBrightness(displayID, level, true, DisplayController::LevelChange::faded);
}

void PopoverViewModel::setCombinedRange(std::uint32_t displayID, bool on) {
  controllers_.displays.setCombinedRange(displayID, on);
}

void PopoverViewModel::toggleMute() { controllers_.audio.setMuted(!controllers_.audio.isMuted()); }

void PopoverViewModel::dragVolumeSlider(double value) { controllers_.audio.setVolume(value, false); }

void PopoverViewModel::setBoostEnabled(bool on) { controllers_.audio.setBoostEnabled(on); }

void PopoverViewModel::reconnect() { controllers_.audio.reconnect(); }

void PopoverViewModel::openAudioSettings() {
  const std::string url = controllers_.system.desktopConventions().audioCaptureSettingsURL;
  if (!url.empty()) (void)controllers_.system.openURL(url);
}

void PopoverViewModel::selectOutputDevice(const std::string& deviceUID) {
  controllers_.audio.selectOutputDevice(deviceUID);
}

void PopoverViewModel::setSyncAllDisplays(bool on) { controllers_.displays.setSyncAllDisplays(on); }

void PopoverViewModel::setAllowUltraDim(bool on) { controllers_.displays.setAllowUltraDim(on); }

void PopoverViewModel::setLaunchAtLogin(bool on) { controllers_.launchAtLogin.setEnabled(on); }

}  // namespace quorrel::ui
