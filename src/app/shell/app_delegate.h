#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "app/shell/status_bar_host.h"
#include "base/dispatch.h"

namespace quorrel {

class AppControllers;
class AppLanguage;

namespace platform {
class SettingsStore;
}

// The application delegate: creates the controllers and sets up the status item, the popover and
// the Command-Q monitor at launch, routes status-item clicks, builds the context menu and runs the
// quit sequence. Create it with std::make_shared (the delayed popover opening holds it weakly).
// Main thread only.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
 public:
  static constexpr Duration kPopoverOpenDelay = std::chrono::milliseconds(350);
  // The one background update check after launch.
  static constexpr Duration kUpdateCheckDelay = std::chrono::seconds(10);
  static constexpr const char* kStatusSymbolName = "sun.max.fill";
  static constexpr const char* kStatusShortTitle = "Qu";
  // German only; it does not follow the interface language.
  static constexpr const char* kStatusToolTip =
      "Quorrel — Linksklick: Regler · Rechtsklick: Menü / Beenden";
  // Reports on standard output when the desktop has no system tray.
  static constexpr const char* kNoTrayNotice =
      "quorrel: This desktop has no system tray; the controls open in a window of their own.";

  AppDelegate(StatusBarHost& host, Queue& mainQueue, AppControllers& controllers,
              AppLanguage& language, platform::SettingsStore& settings, std::ostream& out);

  // On the simulated machine: how the menu's "Show Simulator" item brings its window back.
  void setShowSimulator(std::function<void()> show) { showSimulator_ = std::move(show); }

  void applicationDidFinishLaunching();
  void applicationWillTerminate();

  void statusItemClicked(const std::optional<StatusClick>& click);
  void openFromMenu() { showPopover(); }
  void resetBrightnessFromMenu();
  void quitFromMenu() { host_.terminate(); }

  void showPopover();
  void closePopover();
  void showContextMenu();

  bool hasStatusItem() const { return hasStatusItem_; }
  bool hasGlobalClickMonitor() const { return globalClickMonitor_.has_value(); }
  bool hasLocalKeyMonitor() const { return localKeyMonitor_.has_value(); }

 private:
  void setupStatusItem();
  void setupPopover();
  void setupLocalKeyMonitor();
  void perform(MenuAction action);

  StatusBarHost& host_;
  Queue& mainQueue_;
  AppControllers& controllers_;
  AppLanguage& language_;
  platform::SettingsStore& settings_;
  std::ostream& out_;
  bool hasStatusItem_ = false;
  bool launched_ = false;
  bool terminated_ = false;
  std::optional<MonitorToken> globalClickMonitor_;
  std::optional<MonitorToken> localKeyMonitor_;
  std::function<void()> showSimulator_;
};

}  // namespace quorrel
