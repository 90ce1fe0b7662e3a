#include "app/shell/app_delegate.h"

#include "app/services/app_language.h"
#include "app/shell/status_item_routing.h"
#include "platform/settings_store.h"

namespace quorrel {

AppDelegate::AppDelegate(StatusBarHost& host, Queue& mainQueue, AppLanguage& language,
                         platform::SettingsStore& settings, std::ostream& out)
    : host_(host), mainQueue_(mainQueue), language_(language), settings_(settings), out_(out) {}

void AppDelegate::applicationDidFinishLaunching() {
  if (launched_) return;
  launched_ = true;
  // The display, audio and key controllers are created by the composition root before this.
  setupStatusItem();
  setupPopover();
  setupLocalKeyMonitor();
  // The background update check 10 seconds after launch is scheduled here once the update
  // manager lands.
  mainQueue_.postAfter(kPopoverOpenDelaySeconds,
                       weakly(shared_from_this(), [](AppDelegate& self) { self.showPopover(); }));
}

void AppDelegate::applicationWillTerminate() {
  if (terminated_) return;
  terminated_ = true;
  if (localKeyMonitor_) host_.removeMonitor(*std::exchange(localKeyMonitor_, std::nullopt));
  if (globalClickMonitor_) host_.removeMonitor(*std::exchange(globalClickMonitor_, std::nullopt));
  // Then, as their subsystems land: stop the media key interceptor; clear the routing
  // snapshot's volume flag and tear the audio bridge down, waiting at most 0.4 s; restore the
  // displays' colour settings.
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
    if (!self || !isQuitShortcut(key)) return false;
    self->host_.terminate();
    return true;
  });
}

void AppDelegate::statusItemClicked(const std::optional<StatusClick>& click) {
  if (routeStatusClick(click) == StatusClickRoute::showContextMenu) return showContextMenu();
  if (host_.isPopoverShown()) {
    closePopover();
  } else {
    showPopover();
  }
}

void AppDelegate::showPopover() {
  host_.showPopover();
  if (!hasStatusItem_) return;  // An ordinary window stays open until the user closes it.
  if (globalClickMonitor_) host_.removeMonitor(*globalClickMonitor_);
  globalClickMonitor_ = host_.addOutsideClickMonitor(
      [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->host_.isPopoverShown()) self->closePopover();
      });
}

void AppDelegate::closePopover() {
  host_.closePopover();
  if (globalClickMonitor_) host_.removeMonitor(*std::exchange(globalClickMonitor_, std::nullopt));
}

void AppDelegate::showContextMenu() {
  closePopover();
  host_.popUpMenu(buildContextMenu(language_.isEnglish()),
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
    case MenuAction::quitFromMenu:
      return quitFromMenu();
  }
}

void AppDelegate::resetBrightnessFromMenu() {
  // Sets every external display to 1.0 without the level indicator once the display
  // controller lands; until then there is nothing to reset.
}

}  // namespace quorrel
