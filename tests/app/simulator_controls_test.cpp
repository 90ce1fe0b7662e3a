#include "app/simulator/simulator_controls.h"

#include <gtest/gtest.h>

#include "audio/audio_tap_controller.h"
#include "composition/app_controllers.h"
#include "display/display_controller.h"
#include "keys/media_key_interceptor.h"
#include "services/app_language.h"
#include "support/recording_level_indicator.h"
#include "support/sim_fixture.h"
#include "update/update_manager.h"

namespace quorrel::simulator {
namespace {

// The default scenario with the program's controllers running on it, in virtual time.
class SimulatorControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controllers.create();
    // The first display list waits for the DDC/CI monitor's answer.
    sim.dispatch.advance(DDCBridge::kProbeTimeout);
  }

  // The first pixel of the white bar on the display's picture.
  int whiteBar(platform::DisplayID id) const {
    for (const DisplayPicture& p : controls.pictures(20)) {
      if (p.id == id) return p.picture.at(0, 0)[0];
    }
    return -1;
  }
  std::string caption(platform::DisplayID id) const {
    for (const DisplayPicture& p : controls.pictures(20)) {
      if (p.id == id) return p.caption;
    }
    return "";
  }

  test_support::SimFixture sim;
  DefaultScenario scenario = addDefaultScenario(sim.sim);
  SimulatorControls controls{sim.sim, scenario};
  AppLanguage language{sim.sim.settings, sim.sim.system};
  AtomicRoutingBox routingBox;
  test_support::RecordingLevelIndicator indicator;
  AppControllers controllers{{sim.platform(), routingBox, indicator, language}};
};

TEST_F(SimulatorControlsTest, ABrightnessKeyOnThe5KPanelDimsItsPicture) {
  EXPECT_EQ(whiteBar(scenario.panel5K), 235);
  EXPECT_EQ(caption(scenario.panel5K), "TYPE C · white at 100 %");
  EXPECT_TRUE(controls.press(SimulatedKey::brightnessDown, false));
  sim.dispatch.runUntilIdle();
  EXPECT_LT(whiteBar(scenario.panel5K), 235);
  EXPECT_NE(caption(scenario.panel5K), "TYPE C · white at 100 %");
  // Option+Shift makes a finer step.
  EXPECT_TRUE(controls.press(SimulatedKey::brightnessDown, true));
  sim.dispatch.runUntilIdle();
  EXPECT_DOUBLE_EQ(controllers.display()->externalDisplays().at(0).brightness,
                   1.0 - DisplayController::kKeyStep - DisplayController::kFineKeyStep);
}

TEST_F(SimulatorControlsTest, PictureTitlesUseThePopoversNamesAndPercentages) {
  controllers.create();
  sim.dispatch.runUntilIdle();
  controls.setPopoverLevels([&](platform::DisplayID id) -> std::optional<PopoverLevel> {
    for (const ManagedDisplay& display : controllers.display()->displays()) {
      if (display.id == id) return PopoverLevel{display.name, display.brightness};
    }
    return std::nullopt;
  });
  controllers.display()->setBrightness(scenario.panel5K, 0.4, false);
  const auto title = [&](platform::DisplayID id) {
    for (const DisplayPicture& p : controls.pictures(20)) {
      if (p.id == id) return p.title + " | " + p.lighting;
    }
    return std::string();
  };
  // The popover's level, not the table's top entry, which the dimming curve puts lower.
  EXPECT_EQ(title(scenario.panel5K), "5K iMac Display · 40% | white at 36 %");
  EXPECT_EQ(title(scenario.builtIn), "Built-in Retina Display · 80% | backlight 80 %");
  // The log's report keeps the screens' own names.
  EXPECT_EQ(caption(scenario.panel5K), "TYPE C · white at 36 %");
}

TEST_F(SimulatorControlsTest, ABrightnessKeyOnTheLaptopIsTheSystemsAndStepsTheBacklight) {
  EXPECT_EQ(caption(scenario.builtIn), "Built-in Retina Display · backlight 80 %");
  controls.pointAt(scenario.builtIn);
  EXPECT_FALSE(controls.press(SimulatedKey::brightnessDown, false));
  EXPECT_FLOAT_EQ(*sim.sim.displays.backlightLevel(scenario.builtIn),
                  0.8f - float(SimulatorControls::kSystemBrightnessStep));
  EXPECT_EQ(whiteBar(scenario.builtIn), 173);  // 235 × 0.7375
}

TEST_F(SimulatorControlsTest, UnpluggingAndPluggingThePanelReachesTheProgram) {
  // Every external display by its name and subtitle, in list order.
  const auto externals = [&] {
    std::vector<std::string> shown;
    for (const ManagedDisplay& d : controllers.display()->externalDisplays()) shown.push_back(d.name + " | " + d.subtitle);
    return shown;
  };
  const std::string board = "5K iMac Display | JRY · TYPE C · 5K";
  const std::string dell = "DELL U2720Q | DEL · 3840×2160";
  EXPECT_EQ(externals(), (std::vector<std::string>{board, dell}));

  controls.unplugPanel5K();
  EXPECT_FALSE(controls.isPanel5KPlugged());
  EXPECT_EQ(controls.pointedDisplay(), scenario.builtIn);
  EXPECT_EQ(controls.pictures(20).size(), 2u);
  sim.dispatch.advance(DisplayController::kReconfigurationDelay);
  sim.dispatch.advance(DDCBridge::kProbeTimeout);
  EXPECT_EQ(controllers.display()->externalDisplayIDs(), std::vector<std::uint32_t>{scenario.ddcMonitor});
  // The panel's registry entry went with it: the DELL keeps its own name.
  EXPECT_EQ(externals(), std::vector<std::string>{dell});

  controls.plugPanel5K();
  sim.dispatch.advance(DisplayController::kReconfigurationDelay);
  sim.dispatch.advance(DDCBridge::kProbeTimeout);
  EXPECT_EQ(controllers.display()->externalDisplayIDs(),
            (std::vector<std::uint32_t>{scenario.ddcMonitor, scenario.panel5K}));
  EXPECT_EQ(externals(), (std::vector<std::string>{dell, board}));
  EXPECT_EQ(controls.pictures(20).size(), 3u);
}

TEST_F(SimulatorControlsTest, TheDellTakesItsBacklightOverDdcAndAKeyStepsIt) {
  const ManagedDisplay dell = controllers.display()->externalDisplays().at(1);
  EXPECT_EQ(dell.id, scenario.ddcMonitor);
  EXPECT_EQ(dell.mode, BrightnessMode::hardwareDDC);
  EXPECT_EQ(caption(scenario.ddcMonitor), "DELL U2720Q · backlight 70 %");
  const int lit = whiteBar(scenario.ddcMonitor);
  controls.pointAt(scenario.ddcMonitor);
  EXPECT_TRUE(controls.press(SimulatedKey::brightnessDown, false));
  sim.dispatch.advance(0.2);
  // round((0.7 − 1/16) × 100) = 64.
  EXPECT_EQ(caption(scenario.ddcMonitor), "DELL U2720Q · backlight 64 %");
  EXPECT_LT(whiteBar(scenario.ddcMonitor), lit);
}

// The window redraws the pictures only when the look changes, so every change a picture shows
// must change the look, and nothing else may.
TEST_F(SimulatorControlsTest, TheLookChangesWithEveryTableLevelPointerAndSleepAndOnlyThen) {
  DisplaysLook last = controls.displaysLook();
  sim.dispatch.advance(10);
  EXPECT_EQ(controls.displaysLook(), last) << "time alone changes nothing";
  const auto changes = [&](const char* what) {
    sim.dispatch.runUntilIdle();
    const DisplaysLook now = controls.displaysLook();
    EXPECT_NE(now, last) << what;
    last = now;
  };
  controllers.display()->setBrightness(scenario.panel5K, 0.5, false);
  changes("a new table");
  controllers.display()->setBrightness(scenario.panel5K, 0.45, false);
  changes("another table");
  controls.pointAt(scenario.builtIn);
  changes("the pointer");
  controls.press(SimulatedKey::brightnessDown, false);
  changes("the backlight");
  controllers.display()->setBrightness(scenario.ddcMonitor, 0.4, false);
  sim.dispatch.advance(0.2);
  changes("a DDC/CI monitor's backlight");
  controls.sleep();
  changes("sleep");
  controls.wake();
  changes("wake");
  controls.unplugPanel5K();
  changes("a display gone");
}

TEST_F(SimulatorControlsTest, TheReportSaysHowEveryDisplayIsLit) {
  controllers.display()->setBrightness(scenario.panel5K, 0.5, false);
  EXPECT_NE(controls.displaysReport().find("TYPE C · white at "), std::string::npos);
  controllers.display()->restoreColorSettings();
  EXPECT_EQ(controls.displaysReport(),
            "Built-in Retina Display · backlight 80 %; TYPE C · system colours; DELL U2720Q · backlight 70 %");
}

TEST_F(SimulatorControlsTest, SleepDarkensAndWakeDropsTablesUntilTheProgramWritesThemAgain) {
  controllers.display()->setBrightness(scenario.panel5K, 0.5, false);
  const int dimmed = whiteBar(scenario.panel5K);
  controls.sleep();
  EXPECT_EQ(whiteBar(scenario.panel5K), 0);
  controls.wake();
  EXPECT_EQ(whiteBar(scenario.panel5K), 235);
  sim.dispatch.advance(DisplayController::kWakeReassertionDelays[0]);
  sim.dispatch.runUntilIdle();
  EXPECT_EQ(whiteBar(scenario.panel5K), dimmed);
}

TEST_F(SimulatorControlsTest, PermissionsAndTheLandingPageReachTheProgram) {
  MediaKeyInterceptor& keys = *controllers.keyInterceptor();
  ASSERT_TRUE(keys.hasAccessibilityPermission());
  controls.setAccessibilityPermission(false);
  sim.dispatch.advance(MediaKeyInterceptor::kPermissionPollInterval);
  EXPECT_FALSE(keys.hasAccessibilityPermission());
  EXPECT_FALSE(controls.hasAccessibilityPermission());

  UpdateManager& updates = *controllers.updates();
  controls.publishNewerVersion(updates.landingPageURL());
  updates.checkForUpdates(false);
  sim.dispatch.advance(1.0);
  EXPECT_TRUE(updates.isUpdateAvailable());
  EXPECT_EQ(updates.latestVersion(), SimulatorControls::kNewerVersion);
  EXPECT_EQ(updates.releaseNotes(), "• Faster volume keys\n• Smoother dimming");
}

TEST_F(SimulatorControlsTest, TheBoardsSpeakersAreTheBridgedDefaultAndVolumeKeysReachIt) {
  AudioTapController& audio = *controllers.audio();
  ASSERT_EQ(audio.status(), AudioTapStatus::activeDriverless("TYPE C"));
  EXPECT_EQ(controls.outputs(), (std::vector<OutputChoice>{{scenario.boardSpeakers, "TYPE C", true},
                                                           {scenario.laptopSpeakers, "MacBook Pro Speakers", false},
                                                           {scenario.blackHole, "BlackHole 2ch", false}}));
  // The other programs' tone reaches the meter through the bridge, below its own half scale.
  sim.dispatch.advance(0.1);
  EXPECT_GT(controls.outputLevel(), 0.1);
  EXPECT_LT(controls.outputLevel(), 0.5);
  const double volume = audio.volume();
  EXPECT_TRUE(controls.press(SimulatedKey::volumeUp, false));
  sim.dispatch.runUntilIdle();
  EXPECT_DOUBLE_EQ(audio.volume(), volume + kVolumeStep);
  EXPECT_TRUE(controls.press(SimulatedKey::mute, false));
  sim.dispatch.runUntilIdle();
  EXPECT_TRUE(audio.isMuted());

  // The laptop's speakers have a volume of their own: the keys go back to the system.
  controls.setDefaultOutput(scenario.laptopSpeakers);
  sim.dispatch.advance(1.0);
  EXPECT_FALSE(audio.status().is(AudioTapStatus::Kind::activeDriverless));
  EXPECT_FALSE(controls.press(SimulatedKey::volumeUp, false));
  EXPECT_EQ(controls.outputLevel(), 0.0);
}

TEST_F(SimulatorControlsTest, UnpluggingThePanelTakesItsSpeakersAlong) {
  controls.unplugPanel5K();
  sim.dispatch.advance(1.0);
  EXPECT_EQ(controls.outputs().size(), 2u);
  controls.plugPanel5K();
  sim.dispatch.advance(1.0);
  ASSERT_EQ(controls.outputs().size(), 3u);
  EXPECT_EQ(controls.outputs().back().name, "TYPE C");
}

TEST_F(SimulatorControlsTest, WithoutTheAudioPermissionTheNextBuildNeedsIt) {
  controls.setAudioPermission(false);
  controls.setDefaultOutput(scenario.laptopSpeakers);
  sim.dispatch.advance(1.0);
  controls.setDefaultOutput(scenario.boardSpeakers);
  sim.dispatch.advance(1.0);
  EXPECT_TRUE(controllers.audio()->status().is(AudioTapStatus::Kind::needsPermission));
  controls.setAudioPermission(true);
  controllers.audio()->reconnect();
  sim.dispatch.advance(1.0);
  EXPECT_TRUE(controllers.audio()->status().is(AudioTapStatus::Kind::activeDriverless));
}

TEST(SimulatorLevel, ThePeakIsTheLoudestSampleOfAnyBuffer) {
  EXPECT_EQ(peakLevel({}), 0.0);
  EXPECT_FLOAT_EQ(float(peakLevel({{0.1f, -0.4f}, {0.3f}})), 0.4f);
}

}  // namespace
}  // namespace quorrel::simulator
