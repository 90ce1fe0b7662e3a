#include "app/shell/app_delegate.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "app/shell/status_item_routing.h"
#include "audio/audio_tap_controller.h"
#include "composition/app_controllers.h"
#include "display/display_controller.h"
#include "keys/media_key_interceptor.h"
#include "platform/sim/display/sim_display_scenarios.h"
#include "services/app_language.h"
#include "support/recording_level_indicator.h"
#include "support/sim_fixture.h"
#include "update/update_manager.h"

namespace quorrel {
namespace {

// Records what the delegate asks of the window system and lets tests click and type.
class FakeStatusBarHost : public StatusBarHost {
 public:
  bool setupStatusItem(const std::string& symbol, const std::string& shortTitle,
                       const std::string& toolTip,
                       std::function<void(std::optional<StatusClick>)> onClick) override {
    if (onSetup) onSetup();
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
  // Runs when the status item is set up, to look at what exists by then.
  std::function<void()> onSetup;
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

// The simulated settings, with a look at the machine at the moment they are saved.
class FlushProbe : public platform::SettingsStore {
 public:
  explicit FlushProbe(platform::SettingsStore& store) : store_(store) {}
  std::optional<platform::SettingValue> value(const std::string& key) const override { return store_.value(key); }
  void setValue(const std::string& key, platform::SettingValue value) override { store_.setValue(key, std::move(value)); }
  void removeValue(const std::string& key) override { store_.removeValue(key); }
  void flush() override {
    if (onFlush) onFlush();
    store_.flush();
  }
  std::function<void()> onFlush;

 private:
  platform::SettingsStore& store_;
};

class AppDelegateTest : public ::testing::Test {
 protected:
  void launch() {
    delegate->applicationDidFinishLaunching();
  }

  test_support::SimFixture sim;
  FakeStatusBarHost host;
  std::ostringstream out;
  AppLanguage language{sim.sim.settings, sim.sim.system};
  AtomicRoutingBox routingBox;
  test_support::RecordingLevelIndicator indicator;
  AppControllers controllers{{sim.platform(), routingBox, indicator, language}};
  FlushProbe settings{sim.sim.settings};
  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>(
      host, sim.dispatch.main(), controllers, language, settings, out);
};

// A laptop driving the 5K panel through its JRY board, whose speakers are the default output.
class AppDelegateOnJRYBoardTest : public AppDelegateTest {
 protected:
  void SetUp() override {
    scenario = sim::addLaptopWithJRYBoard(sim.sim, true);
    sim.sim.displays.setBacklightLevel(scenario.builtIn, 0.6f);
    sim.sim.eventTaps.setTrusted(true);
    sim.sim.audio.setDefaultOutput(sim.sim.audio.addDevice(sim::SimAudioDeviceEntry::typeCMonitor()));
    launch();
    sim.dispatch.runUntilIdle();
  }
  DisplayController& displays() { return *controllers.display(); }
  double level(std::uint32_t id) {
    for (const ManagedDisplay& d : displays().displays()) {
      if (d.id == id) return d.brightness;
    }
    return -1;
  }

  // The brightness-down key with the pointer on the 5K panel's screen.
  platform::TapVerdict pressBrightnessDownOnBoard() {
    const platform::ScreenInfo board = sim.sim.windowing.screens().at(1);
    sim.sim.windowing.setMouseLocation(Point{board.frame.midX(), board.frame.midY()});
    const Rect bounds = sim.sim.displays.bounds(scenario.board);
    const auto verdict = sim.sim.eventTaps.inject(platform::auxiliaryKeyEvent(
        kKeyTypeBrightnessDown, true, 0, Point{bounds.midX(), bounds.midY()}));
    sim.dispatch.runUntilIdle();
    return verdict;
  }

  sim::LaptopWithJRYBoard scenario;
};

TEST_F(AppDelegateTest, LaunchSetsUpTheStatusItemAndOpensThePopoverAfterADelay) {
  bool controllersBeforeStatusItem = false;
  host.onSetup = [&] { controllersBeforeStatusItem = controllers.isCreated(); };
  launch();
  EXPECT_TRUE(controllersBeforeStatusItem);
  EXPECT_EQ(host.symbol, "sun.max.fill");
  EXPECT_EQ(host.toolTip, "Quorrel — Linksklick: Regler · Rechtsklick: Menü / Beenden");
  EXPECT_EQ(host.popoverAnchored, true);
  EXPECT_TRUE(delegate->hasLocalKeyMonitor());
  EXPECT_EQ(out.str(), "");

  sim.dispatch.advance(AppDelegate::kPopoverOpenDelay - std::chrono::milliseconds(10));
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
  EXPECT_EQ(host.menus.back()[3].shortcutText, "Ctrl+Q");
  EXPECT_EQ(host.menus.back()[0].keyEquivalent, "");

  language.toggle();
  host.rightClick();
  EXPECT_EQ(host.lastMenuTitles(),
            (std::vector<std::string>{"Quorrel öffnen", "Helligkeit auf 100 % zurücksetzen", "---",
                                      "Quorrel beenden"}));
  // As the popover's quit button writes it in German.
  EXPECT_EQ(host.menus.back()[3].shortcutText, "Strg+Q");
}

TEST_F(AppDelegateTest, MenuItemsOpenThePopoverAndQuit) {
  launch();
  host.rightClick();
  host.onChoose(MenuAction::openFromMenu);
  EXPECT_TRUE(host.popoverShown);
  EXPECT_EQ(host.terminateCount, 0);
  host.onChoose(MenuAction::quitFromMenu);
  EXPECT_EQ(host.terminateCount, 1);
}

TEST_F(AppDelegateTest, OnTheSimulatedMachineTheMenuBringsTheSimulatorWindowBack) {
  int shown = 0;
  delegate->setShowSimulator([&] { ++shown; });
  launch();
  host.rightClick();
  EXPECT_EQ(host.lastMenuTitles(), (std::vector<std::string>{"Open Quorrel", "Reset Brightness to 100%",
                                                             "Show Simulator", "---", "Quit Quorrel"}));
  host.onChoose(MenuAction::showSimulator);
  EXPECT_EQ(shown, 1);
  language.toggle();
  host.rightClick();
  EXPECT_EQ(host.lastMenuTitles()[2], "Simulator zeigen");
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

TEST_F(AppDelegateTest, EscapeClosesThePopoverUnderTheIcon) {
  launch();
  host.leftClick();
  ASSERT_TRUE(host.popoverShown);
  EXPECT_FALSE(host.type(true, "\x1b")) << "Ctrl+Escape is not Escape";
  EXPECT_TRUE(host.popoverShown);
  EXPECT_TRUE(host.type(false, "\x1b"));
  EXPECT_FALSE(host.popoverShown);
  EXPECT_FALSE(host.type(false, "\x1b")) << "with the popover closed the key passes on";
  EXPECT_EQ(host.terminateCount, 0);
}

TEST_F(AppDelegateTest, OneBackgroundUpdateCheckRunsTenSecondsAfterLaunch) {
  launch();
  const std::string page = controllers.updates()->landingPageURL();
  sim.dispatch.advance(AppDelegate::kUpdateCheckDelay - std::chrono::milliseconds(10));
  EXPECT_TRUE(sim.sim.network.requests().empty());
  sim.dispatch.advance(0.01);
  ASSERT_EQ(sim.sim.network.requests().size(), 1u);
  EXPECT_EQ(sim.sim.network.requests()[0].url, page);
  sim.dispatch.advance(60.0);
  EXPECT_EQ(sim.sim.network.requests().size(), 1u);
  // A failed background check tells the user nothing.
  EXPECT_EQ(controllers.updates()->notice(), std::nullopt);
}

TEST_F(AppDelegateOnJRYBoardTest, ResetFromTheMenuBringsExternalDisplaysToFullWithoutIndicator) {
  displays().setBrightness(scenario.board, 0.3, false);
  displays().setBrightness(scenario.builtIn, 0.4, false);
  host.rightClick();
  host.onChoose(MenuAction::resetBrightnessFromMenu);
  EXPECT_DOUBLE_EQ(level(scenario.board), 1.0);
  EXPECT_DOUBLE_EQ(level(scenario.builtIn), 0.4);
  EXPECT_TRUE(indicator.calls.empty());
}

TEST_F(AppDelegateOnJRYBoardTest, BrightnessKeysDimThePanelUntilQuitHandsThemBack) {
  ASSERT_TRUE(controllers.keyInterceptor()->isTapRunning());
  EXPECT_EQ(pressBrightnessDownOnBoard(), platform::TapVerdict::consume);
  EXPECT_DOUBLE_EQ(level(scenario.board), 1.0 - DisplayController::kKeyStep);
  EXPECT_EQ(indicator.calls.size(), 1u);

  delegate->applicationWillTerminate();
  EXPECT_EQ(sim.sim.eventTaps.validTapCount(), 0);
  EXPECT_EQ(sim.sim.eventTaps.liveThreadCount(), 0);
  EXPECT_EQ(pressBrightnessDownOnBoard(), platform::TapVerdict::pass);
}

TEST_F(AppDelegateOnJRYBoardTest, QuitStopsKeysAndBridgeAndRestoresTheColoursBeforeSaving) {
  ASSERT_EQ(controllers.audio()->status(), AudioTapStatus::activeDriverless("TYPE C"));
  ASSERT_TRUE(routingBox.read().isControllingVolume);
  displays().setBrightness(scenario.board, 0.3, false);
  ASSERT_TRUE(sim.sim.displays.transferTable(scenario.board).has_value());
  struct AtFlush {
    int restores = -1, taps = -1;
    std::size_t bridgeTaps = 99;
    bool controllingVolume = true;
  } atFlush;
  settings.onFlush = [&] {
    atFlush = {sim.sim.displays.restoreCount(), sim.sim.eventTaps.validTapCount(),
               sim.sim.audio.tapCount(), routingBox.read().isControllingVolume};
  };
  delegate->applicationWillTerminate();
  EXPECT_EQ(atFlush.taps, 0);
  EXPECT_FALSE(atFlush.controllingVolume);
  EXPECT_EQ(atFlush.bridgeTaps, 0u);
  EXPECT_EQ(sim.sim.audio.aggregateDeviceCount(), 0u);
  EXPECT_EQ(atFlush.restores, 1);
  EXPECT_EQ(sim.sim.displays.restoreCount(), 1);
  EXPECT_FALSE(sim.sim.displays.transferTable(scenario.board).has_value());
  // Nothing writes a table again afterwards, not even the wake re-assertions.
  sim.sim.displays.wake();
  sim.dispatch.advance(60.0);
  EXPECT_FALSE(sim.sim.displays.transferTable(scenario.board).has_value());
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
  sim.dispatch.advance(AppDelegate::kPopoverOpenDelay);
  EXPECT_TRUE(host.popoverShown);
  // The window does not close when the user works elsewhere.
  EXPECT_FALSE(delegate->hasGlobalClickMonitor());
}

}  // namespace
}  // namespace quorrel
