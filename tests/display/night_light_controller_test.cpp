#include "display/night_light_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "display/color_temperature.h"
#include "display_fixture.h"
#include "support/utc_time.h"

namespace quorrel {
namespace {

using Mode = NightSchedule::Mode;
using Outcome = NightLightController::Outcome;
using test_support::utcSeconds;

struct NightLightControllerTest : ::testing::Test, test_support::DisplayFixture {
  sim::LaptopWithTwoMonitors laptop;
  std::shared_ptr<NightLightController> nightLight;

  void SetUp() override {
    laptop = sim::addLaptopWithTwoMonitors(sim);
    sim.wallClock.setUtcNow(utcSeconds(2024, 1, 10, 20, 50));
  }

  NightLightController& startNightLight() {
    start();
    nightLight = NightLightController::create({dispatch, sim.settings, sim.wallClock, sim.displays, *controller});
    dispatch.runUntilIdle();
    return *nightLight;
  }

  // The blue factor the built-in panel's table shows at its top.
  std::optional<float> panelBlue() const {
    const auto table = sim.displays.transferTable(laptop.builtIn);
    if (!table) return std::nullopt;
    return table->blue.back();
  }
  static float blueAt(double kelvin) { return static_cast<float>(whitePoint(kelvin).blue); }
};

TEST_F(NightLightControllerTest, OffByDefaultLeavesTheSystemsTables) {
  NightLightController& n = startNightLight();
  EXPECT_EQ(n.schedule().mode, Mode::off);
  EXPECT_EQ(n.schedule().nightKelvin, 4000);
  EXPECT_EQ(n.schedule().transitionSeconds, 30 * 60);
  EXPECT_EQ(n.state().kelvin, 6500);
  EXPECT_FALSE(panelBlue());
  EXPECT_EQ(dispatch.pendingCount(), 0u) << "nothing waits on a schedule";
}

TEST_F(NightLightControllerTest, TurningItOnFadesAndTheNextStartShowsItAtOnce) {
  NightLightController& n = startNightLight();
  ASSERT_EQ(n.setMode(Mode::fixed), Outcome::applied);
  EXPECT_EQ(sim.settings.stringValue(NightLightController::kModeKey), "on");
  EXPECT_EQ(n.state().kelvin, 4000);
  dispatch.advance(DisplayTables::kFadeDuration / 2);
  EXPECT_GT(*panelBlue(), blueAt(4000));
  dispatch.advance(DisplayTables::kFadeDuration);
  EXPECT_EQ(panelBlue(), blueAt(4000));

  // Quit and start again: the stored mode is shown on the first scan's tables, without a fade.
  controller->restoreColorSettings();
  nightLight.reset();
  controller.reset();
  startNightLight();
  EXPECT_EQ(nightLight->state().kelvin, 4000);
  EXPECT_EQ(panelBlue(), blueAt(4000));
}

TEST_F(NightLightControllerTest, InvalidSettingsAreRefusedAndChangeNothing) {
  NightLightController& n = startNightLight();
  const NightSchedule before = n.schedule();
  const int writes = sim.settings.writeCount();
  EXPECT_EQ(n.setMode(Mode::sunsetToSunrise), Outcome::needsPosition);
  for (double kelvin : {999.0, 6501.0, double(NAN), double(INFINITY)}) EXPECT_EQ(n.setNightKelvin(kelvin), Outcome::invalid) << kelvin;
  for (GeoPosition p : {GeoPosition{90.01, 0}, GeoPosition{0, 181}, GeoPosition{NAN, 10}}) {
    EXPECT_EQ(n.setPosition(p), Outcome::invalid);
  }
  EXPECT_EQ(n.setTimes("25:00", "07:00"), Outcome::invalid);
  EXPECT_EQ(n.setTimes("21:00", "21:00"), Outcome::invalid);
  EXPECT_EQ(n.setTransitionMinutes(-1), Outcome::invalid);
  EXPECT_EQ(n.setTransitionMinutes(181), Outcome::invalid);
  EXPECT_EQ(n.schedule(), before);
  EXPECT_EQ(sim.settings.writeCount(), writes);
}

TEST_F(NightLightControllerTest, StoredValuesOutOfRangeKeepTheDefaults) {
  sim.settings.setValue(NightLightController::kModeKey, std::string("sometimes"));
  sim.settings.setValue(NightLightController::kNightKelvinKey, 12000.0);
  sim.settings.setValue(NightLightController::kFromKey, std::string("9 pm"));
  sim.settings.setValue(NightLightController::kUntilKey, std::string("07:00"));
  sim.settings.setValue(NightLightController::kTransitionKey, std::string("long"));
  NightLightController& n = startNightLight();
  EXPECT_EQ(n.schedule().mode, Mode::off);
  EXPECT_EQ(n.schedule().nightKelvin, 4000);
  EXPECT_EQ(n.schedule().fromMinute, 21 * 60);
  EXPECT_EQ(n.schedule().transitionSeconds, 30 * 60);
}

TEST_F(NightLightControllerTest, FixedTimesTransitionInTime) {
  NightLightController& n = startNightLight();
  ASSERT_EQ(n.setTimes("21:00", "07:00"), Outcome::applied);
  ASSERT_EQ(n.setMode(Mode::fixedTimes), Outcome::applied);
  dispatch.advance(1.0);
  EXPECT_EQ(n.state().kelvin, 6500);
  EXPECT_EQ(n.state().nextChange, utcSeconds(2024, 1, 10, 21));

  dispatch.advance(25.0 * 60);  // 21:15
  EXPECT_TRUE(n.state().inTransition);
  // Looked at every few seconds: within one tick's move of the exact value.
  EXPECT_NEAR(n.state().kelvin, 5250, 2500.0 / 1800 * NightLightController::kTransitionTick.count());
  EXPECT_LT(*panelBlue(), 1.0f);
  EXPECT_GT(*panelBlue(), blueAt(4000));

  dispatch.advance(20.0 * 60);  // 21:35
  EXPECT_EQ(n.state().kelvin, 4000);
  EXPECT_FALSE(n.state().inTransition);
  EXPECT_EQ(panelBlue(), blueAt(4000));
  EXPECT_EQ(n.state().nextChange, utcSeconds(2024, 1, 11, 6, 30));
}

TEST_F(NightLightControllerTest, SleepAcrossTheEveningIsCaughtUpAtWake) {
  NightLightController& n = startNightLight();
  ASSERT_EQ(n.setMode(Mode::fixedTimes), Outcome::applied);
  dispatch.advance(1.0);
  // Asleep from 20:50 to 23:00; the monotonic clock stands still meanwhile.
  sim.wallClock.sleep(2 * 3600 + 10 * 60);
  sim.displays.wake();
  dispatch.runUntilIdle();
  EXPECT_EQ(n.state().kelvin, 4000);
  EXPECT_EQ(panelBlue(), blueAt(4000));

  // Asleep again through the morning's transition, woken at 06:45 inside it.
  sim.wallClock.sleep(7 * 3600 + 45 * 60);
  sim.displays.wake();
  dispatch.runUntilIdle();
  EXPECT_TRUE(n.state().inTransition);
  EXPECT_NEAR(n.state().kelvin, 5250, 2.0);
}

TEST_F(NightLightControllerTest, SunsetToSunriseFollowsTheSunAtThePositionEntered) {
  NightLightController& n = startNightLight();
  const GeoPosition berlin{52.52, 13.405};
  ASSERT_EQ(n.setPosition(berlin), Outcome::applied);
  ASSERT_EQ(n.setMode(Mode::sunsetToSunrise), Outcome::applied);
  EXPECT_EQ(sim.settings.doubleValue(NightLightController::kLatitudeKey), 52.52);
  const SunDay day = sunDay(berlin, utcSeconds(2024, 1, 11));
  sim.wallClock.setUtcNow(*day.sunset - 60);
  sim.displays.wake();
  dispatch.runUntilIdle();
  EXPECT_EQ(n.state().kelvin, 6500);
  EXPECT_EQ(n.state().nextChange, *day.sunset);
  dispatch.advance(31.0 * 60);
  EXPECT_EQ(n.state().kelvin, 4000);
}

TEST_F(NightLightControllerTest, AStoredSettingGivesWayToAnotherNightLightUntilTheUserTurnsItOn) {
  sim.settings.setValue(NightLightController::kModeKey, std::string("on"));
  sim.displays.setForeignColors(laptop.lg, true);
  NightLightController& n = startNightLight();
  EXPECT_EQ(n.state().kelvin, 4000);
  EXPECT_TRUE(n.givesWay());
  EXPECT_FALSE(panelBlue()) << "the other night light's colours stay as they are";

  ASSERT_EQ(n.setMode(Mode::fixed), Outcome::applied);
  EXPECT_FALSE(n.givesWay());
  dispatch.advance(DisplayTables::kFadeDuration * 2);
  EXPECT_EQ(panelBlue(), blueAt(4000));
}

TEST_F(NightLightControllerTest, WithoutAnotherNightLightTheStoredSettingApplies) {
  sim.settings.setValue(NightLightController::kModeKey, std::string("on"));
  NightLightController& n = startNightLight();
  EXPECT_FALSE(n.givesWay());
  EXPECT_EQ(panelBlue(), blueAt(4000));
}

}  // namespace
}  // namespace quorrel
