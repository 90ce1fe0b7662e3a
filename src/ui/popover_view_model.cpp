#include "ui/popover_view_model.h"

#include "audio/audio_tap_controller.h"
#include "base/dispatch.h"
#include "display/display_controller.h"
#include "keys/media_key_interceptor.h"
#include "platform/event_tap.h"
#include "platform/system.h"
#include "services/app_language.h"
#include "services/launch_at_login_manager.h"
#include "update/update_manager.h"

namespace quorrel::ui {

namespace {

constexpr PopoverPart kAllParts[] = {PopoverPart::frame, PopoverPart::displays,
                                     PopoverPart::audio, PopoverPart::settings};

}  // namespace

PopoverViewModel::PopoverViewModel(Controllers controllers, std::function<void()> onQuit,
                                   std::function<void(PopoverPart)> onChange)
    : c_(controllers), onQuit_(std::move(onQuit)), onChange_(std::move(onChange)) {
  observe(c_.language.isEnglish, {std::begin(kAllParts), std::end(kAllParts)});
  observe(c_.displays.displays, {PopoverPart::displays});
  observe(c_.displays.allowUltraDim, {PopoverPart::displays, PopoverPart::settings});
  observe(c_.displays.syncAllDisplays, {PopoverPart::settings});
  observe(c_.audio.outputDevices, {PopoverPart::audio});
  observe(c_.audio.currentDefaultDevice, {PopoverPart::audio});
  observe(c_.audio.status, {PopoverPart::audio});
  observe(c_.audio.volume, {PopoverPart::audio});
  observe(c_.audio.isMuted, {PopoverPart::audio});
  observe(c_.audio.boostEnabled, {PopoverPart::audio});
  observe(c_.keys.hasAccessibilityPermission, {PopoverPart::frame, PopoverPart::settings});
  observe(c_.launchAtLogin.isEnabled, {PopoverPart::settings});
  observe(c_.updates.isUpdateAvailable, {PopoverPart::frame});
  observe(c_.updates.latestVersion, {PopoverPart::frame});
  observe(c_.updates.notice, {PopoverPart::frame});
  observe(c_.updates.isChecking, {PopoverPart::frame});
}

template <class T>
void PopoverViewModel::observe(Published<T>& value, std::vector<PopoverPart> parts) {
  subscriptions_.push_back(value.subscribe([this, parts = std::move(parts)](const T&) {
    if (!onChange_) return;
    for (PopoverPart part : parts) onChange_(part);
  }));
}

bool PopoverViewModel::hasAccessibilityPermission() const {
  return c_.keys.hasAccessibilityPermission();
}

PopoverFrame PopoverViewModel::frame() const {
  const UpdateFacts update{c_.updates.isUpdateAvailable(), c_.updates.latestVersion(),
                           c_.updates.notice(), c_.updates.isChecking()};
  return makePopoverFrame(c_.language, update, hasAccessibilityPermission());
}

DisplaySection PopoverViewModel::displays() const {
  return makeDisplaySection(c_.displays, c_.language);
}

AudioSection PopoverViewModel::audio() const { return makeAudioSection(c_.audio, c_.language); }

SettingsRows PopoverViewModel::settings() const {
  return makeSettingsRows(c_.displays, c_.launchAtLogin, hasAccessibilityPermission(),
                          c_.language);
}

void PopoverViewModel::toggleLanguage() { c_.language.toggle(); }

void PopoverViewModel::installUpdate() { c_.updates.confirmAndInstall(); }

void PopoverViewModel::quit() {
  if (onQuit_) onQuit_();
}

void PopoverViewModel::resetBrightness() { c_.displays.resetBrightnessToFull(); }

void PopoverViewModel::checkForUpdates() {
  UpdateManager& updates = c_.updates;
  c_.mainQueue.post([&updates] { updates.checkForUpdates(true); });
}

void PopoverViewModel::grantAccessibility() {
  // The prompt's answer is not used: the user decides later, and the permission poll notices.
  (void)c_.eventTaps.isProcessTrustedWithPrompt();
  c_.keys.refreshPermission(false);
}

void PopoverViewModel::rescanDisplays() { c_.displays.refreshDisplays(); }

void PopoverViewModel::dragBrightnessSlider(std::uint32_t displayID, double value) {
  c_.displays.setBrightness(displayID, value, false);
}

void PopoverViewModel::choosePreset(std::uint32_t displayID, double level) {
  c_.displays.setBrightness(displayID, level, true);
}

void PopoverViewModel::toggleMute() { c_.audio.isMuted.set(!c_.audio.isMuted()); }

void PopoverViewModel::dragVolumeSlider(double value) { c_.audio.setVolume(value, false); }

void PopoverViewModel::setBoostEnabled(bool on) { c_.audio.boostEnabled.set(on); }

void PopoverViewModel::reconnect() { c_.audio.reconnect(); }

void PopoverViewModel::openAudioSettings() { (void)c_.system.openURL(kAudioCaptureSettingsURL); }

void PopoverViewModel::selectOutputDevice(std::uint32_t deviceID) {
  c_.audio.selectOutputDevice(deviceID);
}

void PopoverViewModel::setSyncAllDisplays(bool on) { c_.displays.syncAllDisplays.set(on); }

void PopoverViewModel::setAllowUltraDim(bool on) { c_.displays.allowUltraDim.set(on); }

void PopoverViewModel::setLaunchAtLogin(bool on) { c_.launchAtLogin.setEnabled(on); }

}  // namespace quorrel::ui
