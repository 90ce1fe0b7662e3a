#include "display/sun_times.h"

#include <cmath>
#include <numbers>

namespace quorrel {

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr double kMinutesPerDay = 1440;
// The Julian day of the Unix epoch, and of the J2000.0 epoch, and the days of a Julian century.
constexpr double kUnixEpochJulianDay = 2440587.5;
constexpr double kJ2000JulianDay = 2451545.0;
constexpr double kDaysPerJulianCentury = 36525;
// The zenith angle of sunrise and sunset: 90° plus refraction and the sun's radius.
constexpr double kHorizonZenithDegrees = 90.833;
// The Earth turns one degree of longitude in four minutes.
constexpr double kMinutesPerDegree = 4;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }
double degrees(double radians) { return radians * 180 / std::numbers::pi; }

// The sun's declination (degrees) and the equation of time (minutes) at an instant.
struct SolarPosition {
  double declination;
  double equationOfTime;
};

SolarPosition solarPosition(double unixSeconds) {
  const double julianDay = unixSeconds / kSecondsPerDay + kUnixEpochJulianDay;
  const double t = (julianDay - kJ2000JulianDay) / kDaysPerJulianCentury;
  const double meanLongitude = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
  const double meanAnomaly = 357.52911 + t * (35999.05029 - 0.0001537 * t);
  const double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
  const double m = radians(meanAnomaly);
  const double centre = std::sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                        std::sin(2 * m) * (0.019993 - 0.000101 * t) + std::sin(3 * m) * 0.000289;
  const double omega = radians(125.04 - 1934.136 * t);
  const double apparentLongitude = meanLongitude + centre - 0.00569 - 0.00478 * std::sin(omega);
  const double meanObliquity = 23 + (26 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60) / 60;
  const double obliquity = radians(meanObliquity + 0.00256 * std::cos(omega));
  const double declination = degrees(std::asin(std::sin(obliquity) * std::sin(radians(apparentLongitude))));
  const double y = std::pow(std::tan(obliquity / 2), 2);
  const double l0 = radians(meanLongitude);
  const double equationOfTime =
      kMinutesPerDegree * degrees(y * std::sin(2 * l0) - 2 * eccentricity * std::sin(m) +
                                  4 * eccentricity * y * std::sin(m) * std::cos(2 * l0) -
                                  0.5 * y * y * std::sin(4 * l0) - 1.25 * eccentricity * eccentricity * std::sin(2 * m));
  return SolarPosition{declination, equationOfTime};
}

// The cosine of the hour angle at which the sun crosses the horizon; outside −1...1 it never does.
double horizonHourAngleCosine(double latitude, double declination) {
  const double phi = radians(latitude);
  const double delta = radians(declination);
  return std::cos(radians(kHorizonZenithDegrees)) / (std::cos(phi) * std::cos(delta)) - std::tan(phi) * std::tan(delta);
}

// The instant of solar noon near `guess`.
double solarNoonNear(const GeoPosition& p, double utcMidnight, double guess) {
  const SolarPosition s = solarPosition(guess);
  const double minutes = kMinutesPerDay / 2 - kMinutesPerDegree * p.longitude - s.equationOfTime;
  return utcMidnight + minutes * 60;
}

// Sunrise (sign −1) or sunset (sign +1) near `guess`; nullopt where the sun does not cross.
std::optional<double> horizonCrossingNear(const GeoPosition& p, double utcMidnight, double guess, int sign) {
  const SolarPosition s = solarPosition(guess);
  const double cosine = horizonHourAngleCosine(p.latitude, s.declination);
  if (cosine < -1 || cosine > 1) return std::nullopt;
  const double hourAngle = degrees(std::acos(cosine));
  const double noonMinutes = kMinutesPerDay / 2 - kMinutesPerDegree * p.longitude - s.equationOfTime;
  return utcMidnight + (noonMinutes + sign * kMinutesPerDegree * hourAngle) * 60;
}

std::optional<double> refinedCrossing(const GeoPosition& p, double utcMidnight, double noon, int sign) {
  const std::optional<double> first = horizonCrossingNear(p, utcMidnight, noon, sign);
  if (!first) return std::nullopt;
  return horizonCrossingNear(p, utcMidnight, *first, sign).value_or(*first);
}

}  // namespace

bool isValidPosition(const GeoPosition& position) {
  return std::isfinite(position.latitude) && std::isfinite(position.longitude) &&
         std::abs(position.latitude) <= geo::kMaximumLatitude && std::abs(position.longitude) <= geo::kMaximumLongitude;
}

SunDay sunDay(const GeoPosition& position, double utcMidnight) {
  SunDay day;
  const double firstGuess = utcMidnight + (kMinutesPerDay / 2 - kMinutesPerDegree * position.longitude) * 60;
  day.solarNoon = solarNoonNear(position, utcMidnight, solarNoonNear(position, utcMidnight, firstGuess));
  const double cosine = horizonHourAngleCosine(position.latitude, solarPosition(day.solarNoon).declination);
  if (cosine > 1) {
    day.kind = SunDay::Kind::polarNight;
    return day;
  }
  if (cosine < -1) {
    day.kind = SunDay::Kind::polarDay;
    return day;
  }
  day.sunrise = refinedCrossing(position, utcMidnight, day.solarNoon, -1);
  day.sunset = refinedCrossing(position, utcMidnight, day.solarNoon, +1);
  // A day on the edge of the polar season, where one crossing of the pair is lost in the
  // refinement, counts by its noon.
  if (!day.sunrise || !day.sunset) {
    day.kind = cosine > 0 ? SunDay::Kind::polarNight : SunDay::Kind::polarDay;
    day.sunrise.reset();
    day.sunset.reset();
  }
  return day;
}

}  // namespace quorrel
