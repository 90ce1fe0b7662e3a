#include "app/shell/app_delegate.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "app/services/app_language.h"
#include "app/shell/status_item_routing.h"
#include "support/sim_fixture.h"

namespace quorrel {
namespace {

// Records what the delegate asks of the window system and lets tests click and type.
class FakeStatusBarHost : public StatusBarHost {
 public:
  bool setupStatusItem(const std::string& symbol, const std::string& shortTitle,
                       const std::string& toolTip,
                       std::function<void(std::optional<StatusClick>)> onClick) override {
    this->symbol = symbol;
    this->shortTitle = shortTitle;
    this->toolTip = toolTip;
    this->onClick = std::move(onClick);
    return trayAvailable;
  }
  void setupPopover(bool anchored) override { popoverAnchored = anchored; }
  bool isPopoverShown() const override { return popoverShown; }
  void showPopover() override { popoverShown = true; }
  void closePopover() override { popoverShown = false; }
  void popUpMenu(const std::vector<MenuEntry>& entries, std::function<void(MenuAction)> onChoose) override {
    menus.push_back(entries);
    this->onChoose = std::move(onChoose);
  }
  MonitorToken addOutsideClickMonitor(std::function<void()> handler) override {
    outsideClick[++lastToken] = std::move(handler);
    return lastToken;
  }
  MonitorToken addKeyDownMonitor(std::function<bool(const KeyDown&)> handler) override {
    keyDown[++lastToken] = std::move(handler);
    return lastToken;
  }
  void removeMonitor(MonitorToken token) override {
    outsideClick.erase(token);
    keyDown.erase(token);
  }
  void terminate() override { ++terminateCount; }

  void click(std::optional<StatusClick> event) { onClick(event); }
  void leftClick() { click(StatusClick{StatusClick::Button::left, false}); }
  void rightClick() { click(StatusClick{StatusClick::Button::right, false}); }
  bool type(bool command, const std::string& characters) {
    bool consumed = false;
    for (auto& [token, handler] : keyDown) consumed = handler(KeyDown{command, characters}) || consumed;
    return consumed;
  }
  void clickOutside() {
    auto handlers = outsideClick;
    for (auto& [token, handler] : handlers) handler();
  }
  std::vector<std::string> lastMenuTitles() const {
    std::vector<std::string> titles;
    for (const MenuEntry& entry : menus.back()) titles.push_back(entry.isSeparator ? "---" : entry.title);
    return titles;
  }

  bool trayAvailable = true;
  std::string symbol, shortTitle, toolTip;
  std::function<void(std::optional<StatusClick>)> onClick;
  std::optional<bool> popoverAnchored;
  bool popoverShown = false;
  std::vector<std::vector<MenuEntry>> menus;
  std::function<void(MenuAction)> onChoose;
  std::map<MonitorToken, std::function<void()>> outsideClick;
  std::map<MonitorToken, std::function<bool(const KeyDown&)>> keyDown;
  MonitorToken lastToken = 0;
  int terminateCount = 0;
};

class AppDelegateTest : public ::testing::Test {
 protected:
  void launch() {
    delegate->applicationDidFinishLaunching();
  }

  testing::SimFixture sim;
  FakeStatusBarHost host;
  std::ostringstream out;
  AppLanguage language{sim.sim.settings, sim.sim.system};
  std::shared_ptr<AppDelegate> delegate =
      std::make_shared<AppDelegate>(host, sim.dispatch.main(), language, sim.sim.settings, out);
};

TEST_F(AppDelegateTest, LaunchSetsUpTheStatusItemAndOpensThePopoverAfterADelay) {
  launch();
  EXPECT_EQ(host.symbol, "sun.max.fill");
  EXPECT_EQ(host.toolTip, "Quorrel — Linksklick: Regler · Rechtsklick: Menü / Beenden");
  EXPECT_EQ(host.popoverAnchored, true);
  EXPECT_TRUE(delegate->hasLocalKeyMonitor());
  EXPECT_EQ(out.str(), "");

  sim.dispatch.advance(AppDelegate::kPopoverOpenDelaySeconds - 0.01);
  EXPECT_FALSE(host.popoverShown);
  sim.dispatch.advance(0.01);
  EXPECT_TRUE(host.popoverShown);
  EXPECT_TRUE(delegate->hasGlobalClickMonitor());
}

TEST_F(AppDelegateTest, TheDelayedOpeningDoesNothingOnceTheDelegateIsGone) {
  launch();
  delegate.reset();
  sim.dispatch.advance(1.0);
  EXPECT_FALSE(host.popoverShown);
}

TEST_F(AppDelegateTest, LeftClicksTogglePopoverAndItsOutsideClickMonitor) {
  launch();
  host.leftClick();
  EXPECT_TRUE(host.popoverShown);
  EXPECT_EQ(host.outsideClick.size(), 1u);
  host.leftClick();
  EXPECT_FALSE(host.popoverShown);
  EXPECT_TRUE(host.outsideClick.empty());
  host.click(std::nullopt);  // No event known: toggles as well.
  EXPECT_TRUE(host.popoverShown);
  host.leftClick();
  // Showing again replaces, not adds, the monitor.
  delegate->showPopover();
  delegate->showPopover();
  EXPECT_EQ(host.outsideClick.size(), 1u);
}

TEST_F(AppDelegateTest, RightAndControlClicksCloseThePopoverAndShowTheMenu) {
  launch();
  for (const StatusClick click : {StatusClick{StatusClick::Button::right, false},
                                  StatusClick{StatusClick::Button::left, true}}) {
    host.leftClick();
    ASSERT_TRUE(host.popoverShown);
    host.click(click);
    EXPECT_FALSE(host.popoverShown);
    EXPECT_FALSE(delegate->hasGlobalClickMonitor());
    // The next left click opens the popover, not the menu.
    const std::size_t menus = host.menus.size();
    host.leftClick();
    EXPECT_TRUE(host.popoverShown);
    EXPECT_EQ(host.menus.size(), menus);
    host.leftClick();
  }
  EXPECT_EQ(host.menus.size(), 2u);
}

TEST_F(AppDelegateTest, TheMenuIsRebuiltInTheCurrentLanguageOnEveryRightClick) {
  launch();
  ASSERT_TRUE(language.isEnglish());
  host.rightClick();
  EXPECT_EQ(host.lastMenuTitles(),
            (std::vector<std::string>{"Open Quorrel", "Reset Brightness to 100%", "---", "Quit Quorrel"}));
  EXPECT_EQ(host.menus.back()[3].keyEquivalent, "q");
  EXPECT_EQ(host.menus.back()[0].keyEquivalent, "");

  language.toggle();
  host.rightClick();
  EXPECT_EQ(host.lastMenuTitles(),
            (std::vector<std::string>{"Quorrel öffnen", "Helligkeit auf 100 % zurücksetzen", "---",
                                      "Quorrel beenden"}));
}

TEST_F(AppDelegateTest, MenuItemsOpenThePopoverAndQuit) {
  launch();
  host.rightClick();
  host.onChoose(MenuAction::openFromMenu);
  EXPECT_TRUE(host.popoverShown);
  host.onChoose(MenuAction::resetBrightnessFromMenu);
  EXPECT_EQ(host.terminateCount, 0);
  host.onChoose(MenuAction::quitFromMenu);
  EXPECT_EQ(host.terminateCount, 1);
}

TEST_F(AppDelegateTest, AClickOutsideClosesTheShownPopover) {
  launch();
  host.leftClick();
  host.clickOutside();
  EXPECT_FALSE(host.popoverShown);
  EXPECT_FALSE(delegate->hasGlobalClickMonitor());
}

TEST_F(AppDelegateTest, CommandQQuitsAndOtherKeysPassOn) {
  launch();
  EXPECT_FALSE(host.type(false, "q"));
  EXPECT_FALSE(host.type(true, "w"));
  EXPECT_EQ(host.terminateCount, 0);
  EXPECT_TRUE(host.type(true, "Q"));  // Command-Shift-Q quits as well.
  EXPECT_EQ(host.terminateCount, 1);
}

TEST_F(AppDelegateTest, QuitRemovesTheMonitorsAndSavesTheSettings) {
  launch();
  host.leftClick();
  const int flushes = sim.sim.settings.flushCount();
  delegate->applicationWillTerminate();
  EXPECT_TRUE(host.keyDown.empty());
  EXPECT_TRUE(host.outsideClick.empty());
  EXPECT_FALSE(delegate->hasLocalKeyMonitor());
  EXPECT_EQ(sim.sim.settings.flushCount(), flushes + 1);
}

TEST_F(AppDelegateTest, WithoutATrayItSaysSoAndShowsAnOrdinaryWindow) {
  host.trayAvailable = false;
  launch();
  EXPECT_EQ(out.str(), std::string(AppDelegate::kNoTrayNotice) + "\n");
  EXPECT_EQ(host.popoverAnchored, false);
  sim.dispatch.advance(AppDelegate::kPopoverOpenDelaySeconds);
  EXPECT_TRUE(host.popoverShown);
  // An ordinary window does not close when the user works elsewhere.
  EXPECT_FALSE(delegate->hasGlobalClickMonitor());
}

}  // namespace
}  // namespace quorrel
