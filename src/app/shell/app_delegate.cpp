#include "app/shell/app_delegate.h"

#include "app/shell/status_item_routing.h"
#include "audio/audio_tap_controller.h"
#include "base/sequence_check.h"
#include "composition/app_controllers.h"
#include "display/display_controller.h"
#include "keys/media_key_interceptor.h"
#include "platform/settings_store.h"
#include "services/app_language.h"
#include "update/update_manager.h"

namespace quorrel {

AppDelegate::AppDelegate(StatusBarHost& host, Queue& mainQueue, AppControllers& controllers,
                         AppLanguage& language, platform::SettingsStore& settings,
                         std::ostream& out)
    : host_(host),
      mainQueue_(mainQueue),
      controllers_(controllers),
      language_(language),
      settings_(settings),
      out_(out) {}

void AppDelegate::applicationDidFinishLaunching() {
  QUORREL_CHECK_MAIN_QUEUE();
  if (launched_) return;
  launched_ = true;
  controllers_.create();
  setupStatusItem();
  setupPopover();
  setupLocalKeyMonitor();
  mainQueue_.postAfter(kUpdateCheckDelay,
                       weakly(controllers_.updates(),
                              [](UpdateManager& updates) { updates.checkForUpdates(false); }));
  mainQueue_.postAfter(kPopoverOpenDelay,
                       weakly(shared_from_this(), [](AppDelegate& self) { self.showPopover(); }));
}

void AppDelegate::applicationWillTerminate() {
  QUORREL_CHECK_MAIN_QUEUE();
  if (terminated_) return;
  terminated_ = true;
  if (localKeyMonitor_) host_.removeMonitor(*std::exchange(localKeyMonitor_, std::nullopt));
  if (globalClickMonitor_) host_.removeMonitor(*std::exchange(globalClickMonitor_, std::nullopt));
  if (MediaKeyInterceptor* keys = controllers_.keyInterceptor()) keys->stop();
  // Hands the volume keys back to the system and tears the audio bridge down, waiting at most
  // 0.4 s.
  if (AudioTapController* audio = controllers_.audio()) audio->shutdownAndWait();
  // Putting the system's colour settings back undoes all software dimming.
  if (DisplayController* display = controllers_.display()) display->restoreColorSettings();
  settings_.flush();
}

void AppDelegate::setupStatusItem() {
  hasStatusItem_ = host_.setupStatusItem(
      kStatusSymbolName, kStatusShortTitle, kStatusToolTip,
      [weak = weak_from_this()](const std::optional<StatusClick>& click) {
        if (auto self = weak.lock()) self->statusItemClicked(click);
      });
  if (!hasStatusItem_) out_ << kNoTrayNotice << '\n' << std::flush;
}

void AppDelegate::setupPopover() { host_.setupPopover(hasStatusItem_); }

void AppDelegate::setupLocalKeyMonitor() {
  localKeyMonitor_ = host_.addKeyDownMonitor([weak = weak_from_this()](const KeyDown& key) {
    auto self = weak.lock();
    if (!self) return false;
    // Escape closes the popover under the tray icon; a window of its own stays (it is the only
    // way to the controls).
    if (isCloseShortcut(key) && self->hasStatusItem_ && self->host_.isPopoverShown()) {
      self->closePopover();
      return true;
    }
    if (!isQuitShortcut(key)) return false;
    self->host_.terminate();
    return true;
  });
}

void AppDelegate::statusItemClicked(const std::optional<StatusClick>& click) {
  QUORREL_CHECK_MAIN_QUEUE();
  if (routeStatusClick(click) == StatusClickRoute::showContextMenu) return showContextMenu();
  if (host_.isPopoverShown()) {
    closePopover();
  } else {
    showPopover();
  }
}

void AppDelegate::showPopover() {
  QUORREL_CHECK_MAIN_QUEUE();
  if (!hasStatusItem_) {
    // The window stays open until the user closes it; its notice strip says why there is no
    // tray icon.
    host_.showPopover();
    return;
  }
  host_.showPopover();
  if (globalClickMonitor_) host_.removeMonitor(*globalClickMonitor_);
  globalClickMonitor_ = host_.addOutsideClickMonitor(
      [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->host_.isPopoverShown()) self->closePopover();
      });
}

void AppDelegate::closePopover() {
  QUORREL_CHECK_MAIN_QUEUE();
  host_.closePopover();
  if (globalClickMonitor_) host_.removeMonitor(*std::exchange(globalClickMonitor_, std::nullopt));
}

void AppDelegate::showContextMenu() {
  QUORREL_CHECK_MAIN_QUEUE();
  closePopover();
  host_.popUpMenu(buildContextMenu(language_.isEnglish(), showSimulator_ != nullptr),
                  [weak = weak_from_this()](MenuAction action) {
                    if (auto self = weak.lock()) self->perform(action);
                  });
}

void AppDelegate::perform(MenuAction action) {
  switch (action) {
    case MenuAction::openFromMenu:
      return openFromMenu();
    case MenuAction::resetBrightnessFromMenu:
      return resetBrightnessFromMenu();
    case MenuAction::showSimulator:
      if (showSimulator_) showSimulator_();
      return;
    case MenuAction::quitFromMenu:
      return quitFromMenu();
  }
}

void AppDelegate::resetBrightnessFromMenu() {
  QUORREL_CHECK_MAIN_QUEUE();
  // Every external display to 1.0 without the level indicator; the built-in panel keeps its level.
  if (DisplayController* display = controllers_.display()) display->resetBrightnessToFull();
}

}  // namespace quorrel
