#include "display/night_schedule.h"

#include <gtest/gtest.h>

#include "display/sun_times.h"
#include "support/utc_time.h"

namespace quorrel {
namespace {

using test_support::utcSeconds;

// Central European time: UTC+1, and UTC+2 from the last Sunday of March 2024.
struct CentralEurope : platform::WallClock {
  double utcNow() const override { return 0; }
  int utcOffsetSeconds(double utc) const override {
    return utc >= utcSeconds(2024, 3, 31, 1) && utc < utcSeconds(2024, 10, 27, 1) ? 7200 : 3600;
  }
};

NightSchedule fixedTimes() {
  NightSchedule s;
  s.mode = NightSchedule::Mode::fixedTimes;
  s.fromMinute = 21 * 60;
  s.untilMinute = 7 * 60;
  return s;
}

TEST(NightSchedule, OffAndFixedNeverChange) {
  CentralEurope zone;
  NightSchedule s;
  const NightState off = nightStateAt(s, zone, utcSeconds(2024, 1, 10, 22));
  EXPECT_EQ(off.kelvin, 6500);
  EXPECT_FALSE(off.nextChange);
  s.mode = NightSchedule::Mode::fixed;
  s.nightKelvin = 3400;
  const NightState fixed = nightStateAt(s, zone, utcSeconds(2024, 1, 10, 12));
  EXPECT_EQ(fixed.kelvin, 3400);
  EXPECT_FALSE(fixed.nextChange);
  s.nightKelvin = 200;
  EXPECT_EQ(nightStateAt(s, zone, 0).kelvin, 1000);
}

TEST(NightSchedule, FixedTimesMoveInsideTheNight) {
  CentralEurope zone;
  const NightSchedule s = fixedTimes();
  struct Case {
    double utc;
    double kelvin;
    bool moving;
    double next;
  };
  // 21:00 local is 20:00 UTC in January.
  const Case cases[] = {
      {utcSeconds(2024, 1, 10, 12), 6500, false, utcSeconds(2024, 1, 10, 20)},
      {utcSeconds(2024, 1, 10, 20), 6500, true, utcSeconds(2024, 1, 10, 20, 30)},
      {utcSeconds(2024, 1, 10, 20, 15), 5250, true, utcSeconds(2024, 1, 10, 20, 30)},
      {utcSeconds(2024, 1, 10, 20, 30), 4000, false, utcSeconds(2024, 1, 11, 5, 30)},
      {utcSeconds(2024, 1, 11, 5, 45), 5250, true, utcSeconds(2024, 1, 11, 6)},
      {utcSeconds(2024, 1, 11, 6), 6500, false, utcSeconds(2024, 1, 11, 20)},
  };
  for (const Case& c : cases) {
    const NightState state = nightStateAt(s, zone, c.utc);
    EXPECT_NEAR(state.kelvin, c.kelvin, 1e-6) << c.utc;
    EXPECT_EQ(state.inTransition, c.moving) << c.utc;
    EXPECT_EQ(state.nextChange, c.next) << c.utc;
  }
}

TEST(NightSchedule, FixedTimesFollowTheLocalClockAcrossDaylightSaving) {
  CentralEurope zone;
  NightSchedule s = fixedTimes();
  s.transitionSeconds = 0;
  // The night of 30 to 31 March begins at 21:00 CET and ends at 07:00 CEST (05:00 UTC).
  EXPECT_EQ(nightStateAt(s, zone, utcSeconds(2024, 3, 31, 4, 59)).kelvin, 4000);
  EXPECT_EQ(nightStateAt(s, zone, utcSeconds(2024, 3, 31, 5)).kelvin, 6500);
  EXPECT_EQ(nightStateAt(s, zone, utcSeconds(2024, 3, 31, 12)).nextChange, utcSeconds(2024, 3, 31, 19));
}

TEST(NightSchedule, NightsTooShortForTwoTransitionsPeakInTheMiddle) {
  CentralEurope zone;
  NightSchedule s = fixedTimes();
  s.fromMinute = 22 * 60;
  s.untilMinute = 22 * 60 + 20;  // 21:00 to 21:20 UTC in January.
  const NightState middle = nightStateAt(s, zone, utcSeconds(2024, 1, 10, 21, 10));
  EXPECT_NEAR(middle.warmth, 10.0 / 30, 1e-9);
  EXPECT_EQ(middle.nextChange, utcSeconds(2024, 1, 10, 21, 20));
}

TEST(NightSchedule, SunsetToSunriseAtGreenwich) {
  CentralEurope zone;
  NightSchedule s;
  s.mode = NightSchedule::Mode::sunsetToSunrise;
  s.position = {51.4769, -0.0005};
  const SunDay day = sunDay(s.position, utcSeconds(2024, 6, 21));
  const SunDay next = sunDay(s.position, utcSeconds(2024, 6, 22));
  EXPECT_EQ(nightStateAt(s, zone, utcSeconds(2024, 6, 21, 12)).nextChange, *day.sunset);
  EXPECT_NEAR(nightStateAt(s, zone, *day.sunset + 15 * 60).kelvin, 5250, 1e-6);
  const NightState midnight = nightStateAt(s, zone, utcSeconds(2024, 6, 22, 0, 30));
  EXPECT_EQ(midnight.kelvin, 4000);
  EXPECT_EQ(midnight.nextChange, *next.sunrise - 30 * 60);
  EXPECT_NEAR(nightStateAt(s, zone, *next.sunrise - 1).kelvin, 6500, 2.0);
}

TEST(NightSchedule, PolarDayStaysNeutralAndPolarNightStaysWarm) {
  CentralEurope zone;
  NightSchedule s;
  s.mode = NightSchedule::Mode::sunsetToSunrise;
  s.position = {69.6492, 18.9553};
  const NightState summer = nightStateAt(s, zone, utcSeconds(2024, 6, 21, 23));
  EXPECT_EQ(summer.kelvin, 6500);
  EXPECT_FALSE(summer.inTransition);
  ASSERT_TRUE(summer.nextChange);
  EXPECT_GT(*summer.nextChange, utcSeconds(2024, 6, 21, 23));
  for (int hour : {0, 6, 12, 18}) {
    const NightState winter = nightStateAt(s, zone, utcSeconds(2024, 12, 21, hour));
    EXPECT_EQ(winter.kelvin, 4000) << hour;
    EXPECT_FALSE(winter.inTransition) << hour;
  }
}

TEST(NightSchedule, InvalidPositionKeepsTheDaylight) {
  CentralEurope zone;
  NightSchedule s;
  s.mode = NightSchedule::Mode::sunsetToSunrise;
  s.position = {123, 0};
  EXPECT_EQ(nightStateAt(s, zone, utcSeconds(2024, 1, 1, 0)).kelvin, 6500);
}

TEST(NightSchedule, MinuteTexts) {
  EXPECT_EQ(minuteText(0), "00:00");
  EXPECT_EQ(minuteText(21 * 60 + 5), "21:05");
  EXPECT_EQ(parseMinute("07:30"), 7 * 60 + 30);
  EXPECT_EQ(parseMinute("23:59"), 1439);
  for (const char* bad : {"24:00", "7:30", "07:60", "07-30", "", "0730", "ab:cd", "07:3 "}) {
    EXPECT_FALSE(parseMinute(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorrel
