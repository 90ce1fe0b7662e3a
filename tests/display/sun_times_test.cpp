#include "display/sun_times.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/utc_time.h"

namespace quorrel {
namespace {

using test_support::utcSeconds;

// Reference times (UTC) for three places: Cupertino from a timetable computed with NOAA's
// equations to the second; Greenwich and Sydney at the solstices as almanacs publish them, to
// the minute.
struct Reference {
  const char* place;
  GeoPosition position;
  int year, month, day;
  double sunrise;
  double sunset;
};
const Reference kReferences[] = {
    {"Cupertino", {37.3229978, -122.0321823}, 2024, 1, 1,
     utcSeconds(2024, 1, 1, 15, 22, 13), utcSeconds(2024, 1, 2, 1, 0, 33)},
    {"Greenwich", {51.4769, -0.0005}, 2024, 6, 21,
     utcSeconds(2024, 6, 21, 3, 43), utcSeconds(2024, 6, 21, 20, 21)},
    {"Sydney", {-33.8688, 151.2093}, 2024, 12, 21,
     utcSeconds(2024, 12, 20, 18, 41), utcSeconds(2024, 12, 21, 9, 5)},
};
// NOAA's stated accuracy of a minute, plus the published times' rounding to the minute.
constexpr double kToleranceSeconds = 90;

TEST(SunTimes, SunriseAndSunsetMatchPublishedTimes) {
  for (const Reference& r : kReferences) {
    const SunDay day = sunDay(r.position, utcSeconds(r.year, r.month, r.day));
    ASSERT_EQ(day.kind, SunDay::Kind::risesAndSets) << r.place;
    EXPECT_NEAR(*day.sunrise, r.sunrise, kToleranceSeconds) << r.place;
    EXPECT_NEAR(*day.sunset, r.sunset, kToleranceSeconds) << r.place;
    EXPECT_LT(*day.sunrise, day.solarNoon) << r.place;
    EXPECT_LT(day.solarNoon, *day.sunset) << r.place;
  }
}

TEST(SunTimes, PolarDayAndPolarNight) {
  struct Case {
    const char* place;
    GeoPosition position;
    int month, day;
    SunDay::Kind kind;
  };
  const Case cases[] = {
      {"Tromsø, midsummer", {69.6492, 18.9553}, 6, 21, SunDay::Kind::polarDay},
      {"Tromsø, midwinter", {69.6492, 18.9553}, 12, 21, SunDay::Kind::polarNight},
      {"Longyearbyen, midwinter", {78.2232, 15.6267}, 12, 21, SunDay::Kind::polarNight},
      {"McMurdo, December", {-77.846, 166.676}, 12, 21, SunDay::Kind::polarDay},
      {"Tromsø, equinox", {69.6492, 18.9553}, 3, 20, SunDay::Kind::risesAndSets},
  };
  for (const Case& c : cases) {
    const SunDay day = sunDay(c.position, utcSeconds(2024, c.month, c.day));
    EXPECT_EQ(day.kind, c.kind) << c.place;
    EXPECT_EQ(day.sunrise.has_value(), c.kind == SunDay::Kind::risesAndSets) << c.place;
  }
}

TEST(SunTimes, PositionsOutsideTheGlobeAreInvalid) {
  EXPECT_TRUE(isValidPosition({52.52, 13.405}));
  EXPECT_TRUE(isValidPosition({-90, 180}));
  EXPECT_FALSE(isValidPosition({90.5, 0}));
  EXPECT_FALSE(isValidPosition({0, -180.01}));
  EXPECT_FALSE(isValidPosition({NAN, 0}));
  EXPECT_FALSE(isValidPosition({0, INFINITY}));
}

}  // namespace
}  // namespace quorrel
