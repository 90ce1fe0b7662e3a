#include "ui/popover_view_model.h"

#include <gtest/gtest.h>

#include "platform/linux/system/linux_system.h"
#include "popover_fixture.h"

namespace quorrel::ui {
namespace {

struct PopoverViewModelTest : ::testing::Test, test_support::PopoverFixture {};

struct FrameTexts {
  const char* languageCode;
  const char* languageTooltip;
  const char* bannerTitle;
  const char* bannerSubtitle;
  const char* permissionTitle;
  const char* permissionButton;
  const char* resetButton;
  const char* quitButton;
};

TEST_F(PopoverViewModelTest, EveryFrameTextFollowsTheLanguageAtOnce) {
  const FrameTexts english{"EN", "Switch language to German", "Update v2.1 available",
                           "Click to install automatically.", "Keyboard keys not enabled yet",
                           "Enable", "Reset 100%", "Quit (⌘Q)"};
  const FrameTexts german{"DE", "Sprache auf Englisch umschalten", "Update v2.1 verfügbar",
                          "Klicke für automatische Installation.",
                          "Tastaturtasten noch nicht aktiv", "Freigeben", "100 % Reset",
                          "Beenden (⌘Q)"};
  PopoverViewModel& vm = startPopover();
  updates->offerUpdate("2.1", std::nullopt);
  for (const FrameTexts* expected : {&english, &german, &english}) {
    const PopoverFrame f = vm.frame();
    EXPECT_EQ(f.header.title, "Quorrel");
    EXPECT_EQ(f.header.versionBadge, "v1.0");
    EXPECT_EQ(f.header.languageCode, expected->languageCode);
    EXPECT_EQ(f.header.languageTooltip, expected->languageTooltip);
    ASSERT_TRUE(f.updateBanner);
    EXPECT_EQ(f.updateBanner->title, expected->bannerTitle);
    EXPECT_EQ(f.updateBanner->subtitle, expected->bannerSubtitle);
    EXPECT_EQ(f.updateBanner->button, "Update");
    ASSERT_TRUE(f.permissionCard);
    EXPECT_EQ(f.permissionCard->title, expected->permissionTitle);
    EXPECT_EQ(f.permissionCard->button, expected->permissionButton);
    EXPECT_EQ(f.footer.resetButton, expected->resetButton);
    EXPECT_EQ(f.footer.updatesButton, "Updates");
    EXPECT_EQ(f.footer.quitButton, expected->quitButton);

    announced.clear();
    vm.toggleLanguage();
    EXPECT_TRUE(wasAnnounced(PopoverPart::frame));
    EXPECT_TRUE(wasAnnounced(PopoverPart::displays));
    EXPECT_TRUE(wasAnnounced(PopoverPart::settings));
  }
}

// The platform names the facts; the popover words them in the interface language, in the
// platform's order, and follows a language switch.
TEST_F(PopoverViewModelTest, SessionNoticesAreWordedInTheInterfaceLanguage) {
  using Kind = platform::SessionNotice::Kind;
  struct Case {
    platform::SessionNotice notice;
    const char* englishStart;
    const char* germanStart;
  };
  // In the order the platform tells them.
  const Case cases[] = {
      {{Kind::noSystemTray, {}}, "No tray icon: this desktop shows none", "Kein Symbol im Infobereich:"},
      {{Kind::throughXWayland, {}}, "Running through XWayland: sliders and volume work.",
       "Läuft über XWayland: Regler und Lautstärke funktionieren."},
      {{Kind::noSoftwareDimming, "GNOME"}, "GNOME on Wayland lets no program dim by software: that needs an X11 "
       "session or a wlroots compositor.", "GNOME unter Wayland lässt kein Programm per Software dimmen:"},
      {{Kind::noSoftwareDimming, {}}, "This compositor lets no program dim by software",
       "Dieser Compositor lässt kein Programm per Software dimmen"},
      {{Kind::noSoftwareDimmingOnTheseDisplays, "GNOME"}, "GNOME takes no gamma tables on these displays",
       "GNOME nimmt auf diesen Bildschirmen"},
      {{Kind::noSoftwareDimmingBeforePlasma62, "KDE Plasma 5"},
       "KDE Plasma 5 on Wayland lets no program dim by software; KDE Plasma 6.2 and later do.",
       "KDE Plasma 5 unter Wayland lässt kein Programm per Software dimmen; KDE Plasma ab 6.2 schon."},
      {{Kind::softwareDimmingThroughXWayland, {}}, "Software dimming goes through XWayland here",
       "Software-Dimmen geht hier über XWayland"},
      {{Kind::oneOfSeveralXScreens, "1"}, "This X server has several screens; Quorrel controls the displays of "
       "screen 1 only.", "Dieser X-Server hat mehrere Bildschirme; Quorrel steuert nur die Displays von Bildschirm 1."},
  };
  PopoverViewModel& vm = startPopover();
  EXPECT_TRUE(vm.frame().sessionNotices.empty()) << "the simulated Mac tells of nothing";

  std::vector<platform::SessionNotice> told;
  for (const Case& c : cases) told.push_back(c.notice);
  sim.windowing.setSessionNotices(told);
  for (bool english : {true, false}) {
    if (language->isEnglish() != english) vm.toggleLanguage();
    const std::vector<std::string> notices = vm.frame().sessionNotices;
    ASSERT_EQ(notices.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const std::string start = english ? cases[i].englishStart : cases[i].germanStart;
      EXPECT_EQ(notices[i].substr(0, start.size()), start) << notices[i];
    }
  }
}

TEST_F(PopoverViewModelTest, WithNothingToReportTheBodyStartsWithTheDisplays) {
  sim.eventTaps.setTrusted(true);
  PopoverViewModel& vm = startPopover();
  const PopoverFrame f = vm.frame();
  EXPECT_FALSE(f.updateBanner);
  EXPECT_FALSE(f.permissionCard);
  EXPECT_FALSE(f.footer.notice);
  keys->stop();
}

TEST_F(PopoverViewModelTest, BannerNoticeAndUpdatesButtonFollowTheUpdateManager) {
  PopoverViewModel& vm = startPopover();
  announced.clear();
  updates->offerUpdate("2.1", std::nullopt);
  EXPECT_TRUE(wasAnnounced(PopoverPart::frame));
  EXPECT_TRUE(vm.frame().updateBanner);
  // A user's check that finds this version (the page answers a second later) withdraws it.
  sim.network.setResponse(updates->landingPageURL(),
                          {200, "<div id=\"quorrel-update\">1.0|https://tovarek.com/q.zip</div>", true, 1.0});
  updates->checkForUpdates(true);
  EXPECT_EQ(vm.frame().footer.updatesButton, "…");
  EXPECT_FALSE(vm.frame().footer.updatesEnabled);
  dispatch.advance(1.0);
  EXPECT_FALSE(vm.frame().updateBanner);
  EXPECT_EQ(vm.frame().footer.updatesButton, "Updates");
  EXPECT_TRUE(vm.frame().footer.updatesEnabled);

  updates->showNotice(std::string());
  EXPECT_EQ(vm.frame().footer.notice, "") << "an empty notice still shows";
  dispatch.advance(UpdateManager::kNoticeLifetime);
  EXPECT_FALSE(vm.frame().footer.notice);
}

TEST_F(PopoverViewModelTest, AFailedInstallationIsSaidInTheBannerUntilTheNextAttempt) {
  PopoverViewModel& vm = startPopover();
  const std::string archive = "https://tovarek.com/quorrel/Quorrel-2.1.zip";
  updates->offerUpdate("2.1", archive);
  EXPECT_EQ(vm.frame().updateBanner->subtitle, "Click to install automatically.");
  EXPECT_FALSE(vm.frame().updateBanner->isFailure);

  sim.network.setResponse(archive, {404, "", true, 0.5});
  updates->downloadAndInstall();
  dispatch.advance(1.0);
  EXPECT_EQ(sim.system.openedURLs(), std::vector<std::string>{archive});
  ASSERT_TRUE(vm.frame().updateBanner);
  EXPECT_EQ(vm.frame().updateBanner->subtitle,
            "Could not install: the server answered 404 — opened the download page.");
  EXPECT_TRUE(vm.frame().updateBanner->isFailure);
  vm.toggleLanguage();
  EXPECT_EQ(vm.frame().updateBanner->subtitle, "Installation fehlgeschlagen — die Download-Seite ist geöffnet.");
  vm.toggleLanguage();

  // Another attempt starts without the old failure.
  updates->downloadAndInstall();
  EXPECT_EQ(vm.frame().updateBanner->subtitle, "Click to install automatically.");
}

TEST_F(PopoverViewModelTest, OnLinuxTheUpdatesButtonSaysItIsChecking) {
  linux_backend::LinuxSystem linuxSystem{[](const char*) { return std::nullopt; },
                                         [](const std::vector<std::string>&) { return 0; }};
  desktopSystem = &linuxSystem;
  PopoverViewModel& vm = startPopover();
  sim.network.setResponse(updates->landingPageURL(), {200, "", true, 1.0});
  updates->checkForUpdates(true);
  EXPECT_EQ(vm.frame().footer.updatesButton, "Checking…");
  vm.toggleLanguage();
  EXPECT_EQ(vm.frame().footer.updatesButton, "Suche…");
  dispatch.advance(1.0);
  EXPECT_EQ(vm.frame().footer.updatesButton, "Updates");
}

TEST_F(PopoverViewModelTest, UpdatesButtonStartsAUserCheckOnTheMainQueue) {
  PopoverViewModel& vm = startPopover();
  vm.checkForUpdates();
  EXPECT_FALSE(updates->isChecking()) << "the press returns before the check starts";
  EXPECT_TRUE(sim.network.requests().empty());
  dispatch.runUntilIdle();
  ASSERT_EQ(sim.network.requests().size(), 1u);
  EXPECT_EQ(sim.network.requests()[0].url, updates->landingPageURL());
}

TEST_F(PopoverViewModelTest, PermissionCardAndKeysActiveLineSwapWhenThePollSeesTheGrant) {
  PopoverViewModel& vm = startPopover();
  EXPECT_TRUE(vm.frame().permissionCard);
  EXPECT_FALSE(vm.settings().keysActiveLine);

  sim.eventTaps.setTrusted(true);
  announced.clear();
  dispatch.advance(MediaKeyInterceptor::kPermissionPollInterval);
  EXPECT_TRUE(wasAnnounced(PopoverPart::frame));
  EXPECT_TRUE(wasAnnounced(PopoverPart::settings));
  EXPECT_FALSE(vm.frame().permissionCard);
  EXPECT_EQ(vm.settings().keysActiveLine, "Apple keyboard keys active (Brightness & Volume)");
  keys->stop();
  EXPECT_TRUE(vm.settings().keysActiveLine) << "the line follows the permission, not the tap";
  language->toggle();
  EXPECT_EQ(vm.settings().keysActiveLine, "Apple-Tastaturtasten aktiv (Helligkeit & Lautstärke)");
}

// In a Wayland session the keys are bound in the compositor: the row says so, with a line of
// the compositor's own configuration where it is one the program knows, whether or not the X
// server let the keys be taken.
TEST_F(PopoverViewModelTest, InAWaylandSessionTheKeysRowShowsHowTheCompositorBindsThem) {
  using Kind = platform::SessionNotice::Kind;
  struct Case {
    const char* compositor;
    const char* english;
    const char* german;
  };
  const Case cases[] = {
      {"sway",
       "Keys are bound in sway, for example “bindsym --locked XF86MonBrightnessUp exec quorrel brightness up” "
       "(every line: README, “Wayland”).",
       "Tasten werden zugewiesen in sway, zum Beispiel „bindsym --locked XF86MonBrightnessUp exec quorrel "
       "brightness up“ (alle Zeilen: README, „Wayland“)."},
      {"Hyprland",
       "Keys are bound in Hyprland, for example “bindel = , XF86MonBrightnessUp, exec, quorrel brightness up” "
       "(every line: README, “Wayland”).",
       "Tasten werden zugewiesen in Hyprland, zum Beispiel „bindel = , XF86MonBrightnessUp, exec, quorrel "
       "brightness up“ (alle Zeilen: README, „Wayland“)."},
      {"KDE",
       "Keys are bound in the compositor: give the brightness and volume keys the commands “quorrel brightness up” "
       "and the like in its keyboard shortcuts.",
       "Tasten werden im Compositor zugewiesen: lege in seinen Tastenkürzeln die Befehle „quorrel brightness up“ "
       "usw. auf die Helligkeits- und Lautstärketasten."},
  };
  PopoverViewModel& vm = startPopover();
  ASSERT_FALSE(vm.settings().keysActiveLine) << "no permission, no Wayland: no line";
  for (const Case& c : cases) {
    sim.windowing.setSessionNotices({{Kind::noSystemTray, {}}, {Kind::throughXWayland, c.compositor}});
    for (bool english : {true, false}) {
      if (language->isEnglish() != english) vm.toggleLanguage();
      EXPECT_EQ(vm.settings().keysActiveLine, english ? c.english : c.german) << c.compositor;
    }
  }
  sim.windowing.setSessionNotices({});
  EXPECT_FALSE(vm.settings().keysActiveLine) << "outside Wayland the line follows the permission again";
}

// Once the desktop bound the keys as its global shortcuts, the Wayland keys row says so instead
// of showing the compositor's line, in both languages; outside Wayland the flag changes nothing.
TEST_F(PopoverViewModelTest, KeysBoundThroughTheDesktopsShortcutsReplaceTheCompositorLine) {
  using Kind = platform::SessionNotice::Kind;
  PopoverViewModel& vm = startPopover();
  sim.windowing.setSessionNotices({{Kind::throughXWayland, "KDE"}});
  const std::optional<std::string> compositorLine = vm.settings().keysActiveLine;
  announced.clear();
  keys->setBoundThroughDesktopShortcuts(true);
  EXPECT_TRUE(wasAnnounced(PopoverPart::settings));
  for (bool english : {true, false}) {
    if (language->isEnglish() != english) vm.toggleLanguage();
    EXPECT_EQ(vm.settings().keysActiveLine,
              english ? "Brightness & volume keys are bound through the desktop's global shortcuts (Shift+Alt: fine "
                        "steps; its keyboard settings can change them)."
                      : "Helligkeits- & Lautstärketasten sind über die globalen Tastenkürzel des Desktops zugewiesen "
                        "(Umschalt+Alt: feine Schritte; in seinen Tastatureinstellungen änderbar).");
  }
  vm.toggleLanguage();
  keys->setBoundThroughDesktopShortcuts(false);
  EXPECT_EQ(vm.settings().keysActiveLine, compositorLine);
  keys->setBoundThroughDesktopShortcuts(true);
  sim.windowing.setSessionNotices({});
  EXPECT_FALSE(vm.settings().keysActiveLine) << "outside Wayland the line follows the permission";
}

// The keyboard card names the keys another program holds, with the commands to bind instead,
// and its button tries them again.
TEST_F(PopoverViewModelTest, KeyboardCardNamesTheKeysHeldElsewhereAndRetries) {
  sim.eventTaps.setTrusted(true);
  sim.eventTaps.setKeysHeldByOthers({platform::kKeyTypeMute, platform::kKeyTypeBrightnessUp});
  PopoverViewModel& vm = startPopover();
  struct Expected {
    const char* title;
    const char* explanation;
    const char* button;
  };
  const Expected english{"Held by another program: Brightness Up, Mute",
                         "Free them in the desktop’s keyboard shortcuts, or bind them there to “quorrel "
                         "brightness up”, “quorrel volume mute”.",
                         "Retry"};
  const Expected german{"Von einem anderen Programm belegt: Heller, Stumm",
                        "Gib sie in den Tastenkürzeln des Desktops frei oder lege dort „quorrel brightness "
                        "up“, „quorrel volume mute“ darauf.",
                        "Erneut versuchen"};
  for (const Expected* expected : {&english, &german}) {
    const PopoverFrame f = vm.frame();
    ASSERT_TRUE(f.permissionCard);
    EXPECT_EQ(f.permissionCard->title, expected->title);
    EXPECT_EQ(f.permissionCard->explanation, expected->explanation);
    EXPECT_EQ(f.permissionCard->button, expected->button);
    EXPECT_TRUE(vm.settings().keysActiveLine) << "the other keys are ours";
    vm.toggleLanguage();
  }

  sim.eventTaps.setKeysHeldByOthers({});
  announced.clear();
  vm.grantAccessibility();
  EXPECT_TRUE(wasAnnounced(PopoverPart::frame));
  EXPECT_FALSE(vm.frame().permissionCard) << "the retry took the keys";
}

TEST_F(PopoverViewModelTest, EnableButtonPromptsThenRecordsTheAnswer) {
  PopoverViewModel& vm = startPopover();
  vm.grantAccessibility();
  EXPECT_EQ(sim.eventTaps.promptCount(), 1);
  EXPECT_FALSE(keys->hasAccessibilityPermission());

  sim.eventTaps.setTrusted(true);
  vm.grantAccessibility();
  EXPECT_TRUE(keys->hasAccessibilityPermission());
  EXPECT_TRUE(keys->isTapRunning());
  EXPECT_FALSE(vm.frame().permissionCard);
  keys->stop();
}

TEST_F(PopoverViewModelTest, SettingsSwitchesWriteTheControllers) {
  sim.system.setPreferredLanguages({"de-DE"});
  PopoverViewModel& vm = startPopover();
  SettingsRows rows = vm.settings();
  EXPECT_EQ(rows.syncAllDisplays, (SwitchRow{"Alle Displays synchron regeln", false, false})) << "no display";
  EXPECT_EQ(rows.allowUltraDim, (SwitchRow{"Nacht-Dimmen bis 5 % erlauben", true}));
  EXPECT_EQ(rows.launchAtLogin, (SwitchRow{"Beim Anmelden automatisch starten", false}));

  announced.clear();
  vm.setSyncAllDisplays(true);
  vm.setAllowUltraDim(false);
  EXPECT_TRUE(wasAnnounced(PopoverPart::settings));
  EXPECT_TRUE(wasAnnounced(PopoverPart::displays)) << "the slider floors follow night dimming";
  EXPECT_EQ(sim.settings.boolValue(DisplayController::kSyncDisplaysKey), true);
  EXPECT_EQ(sim.settings.boolValue(DisplayController::kUltraDimKey), false);

  vm.setLaunchAtLogin(true);
  EXPECT_TRUE(vm.settings().launchAtLogin.isOn);
  sim.loginItems.setFailure("denied");
  vm.setLaunchAtLogin(false);
  EXPECT_TRUE(vm.settings().launchAtLogin.isOn) << "a failed change flips the switch back";
  sim.loginItems.setFailure(std::nullopt);
  vm.setLaunchAtLogin(false);
  sim.loginItems.setRequiresApproval(true);
  vm.setLaunchAtLogin(true);
  EXPECT_FALSE(vm.settings().launchAtLogin.isOn) << "awaiting approval is not enabled";
}

TEST_F(PopoverViewModelTest, SynchronisingIsOfferedFromTheSecondDisplayOn) {
  sim.displays.addDisplay(sim::laptopPanel(1));
  PopoverViewModel& vm = startPopover();
  EXPECT_FALSE(vm.settings().syncAllDisplays.isShown) << "one display";
  sim::addDisplayWithScreen(sim, sim::monitor4K(2, 4268, 41266, sim::laptopPanel(1)), "DELL U2720Q");
  announced.clear();
  controllers->display()->refreshDisplays();
  dispatch.runUntilIdle();
  EXPECT_TRUE(wasAnnounced(PopoverPart::settings));
  EXPECT_TRUE(vm.settings().syncAllDisplays.isShown) << "two displays";
}

TEST_F(PopoverViewModelTest, ResetSetsOnlyExternalDisplaysToFullWithoutTheIndicator) {
  const auto laptop = sim::addLaptopWithTwoMonitors(sim);
  PopoverViewModel& vm = startPopover();
  controller->setBrightness(laptop.dell, 0.3, false);
  controller->setBrightness(laptop.lg, 0.6, false);
  controller->setBrightness(laptop.builtIn, 0.4, false);
  vm.resetBrightness();
  EXPECT_EQ(display(laptop.dell).brightness, 1.0);
  EXPECT_EQ(display(laptop.lg).brightness, 1.0);
  EXPECT_EQ(display(laptop.builtIn).brightness, 0.4);
  EXPECT_TRUE(indicator.calls.empty());
}

TEST_F(PopoverViewModelTest, SliderGoesWithoutTheIndicatorAndAPresetWithIt) {
  const auto board = sim::addLaptopWithJRYBoard(sim, true);
  PopoverViewModel& vm = startPopover();
  announced.clear();
  vm.dragBrightnessSlider(board.board, 0.4);
  EXPECT_EQ(display(board.board).brightness, 0.4);
  EXPECT_TRUE(indicator.calls.empty());
  EXPECT_TRUE(wasAnnounced(PopoverPart::displays));

  // The drag's table is written at once; the preset's fades there.
  EXPECT_EQ(sim.displays.transferTable(board.board)->red.back(), makeGammaRamp(0.4, true)[255]);
  vm.choosePreset(board.board, 0.75);
  EXPECT_EQ(display(board.board).brightness, 0.75);
  ASSERT_EQ(indicator.calls.size(), 1u);
  EXPECT_EQ(indicator.calls[0].kind, HUDKind::brightness);
  EXPECT_EQ(indicator.calls[0].display, board.board);
  EXPECT_EQ(sim.displays.transferTable(board.board)->red.back(), makeGammaRamp(0.4, true)[255]);
  dispatch.advance(DisplayTables::kFadeDuration + DisplayTables::kFrameInterval);
  EXPECT_EQ(sim.displays.transferTable(board.board)->red.back(), makeGammaRamp(0.75, true)[255]);
}

TEST_F(PopoverViewModelTest, QuitAsksTheApplicationAndTheBannerButtonOffersTheUpdate) {
  PopoverViewModel& vm = startPopover();
  vm.quit();
  EXPECT_EQ(quitRequests, 1);

  updates->offerUpdate("2.1", std::nullopt);
  vm.installUpdate();
  ASSERT_EQ(sim.alerts.shown().size(), 1u);
  EXPECT_EQ(sim.alerts.shown()[0].messageText, "Quorrel v2.1 Available");
}

}  // namespace
}  // namespace quorrel::ui
