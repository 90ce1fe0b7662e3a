#pragma once

#include <cstdint>
#include <optional>

namespace quorrel {

// A place on Earth as the user enters it: degrees north and degrees east.
struct GeoPosition {
  double latitude = 0;
  double longitude = 0;
  bool operator==(const GeoPosition&) const = default;
};

// The valid ranges of a position.
namespace geo {
inline constexpr double kMaximumLatitude = 90;
inline constexpr double kMaximumLongitude = 180;
}  // namespace geo

// Whether both numbers are finite and inside ±90° and ±180°.
bool isValidPosition(const GeoPosition& position);

// The sun's passage over one place on one day, in seconds since the Unix epoch (UTC).
struct SunDay {
  enum class Kind : std::uint8_t {
    // The sun rises and sets.
    risesAndSets,
    // It stays above the horizon all day (midnight sun).
    polarDay,
    // It stays below the horizon all day.
    polarNight,
  };
  Kind kind = Kind::risesAndSets;
  double solarNoon = 0;
  // Set for risesAndSets only.
  std::optional<double> sunrise;
  std::optional<double> sunset;
};

// Sunrise, solar noon and sunset on the UTC calendar day that starts at `utcMidnight` (a
// multiple of 86400 s since the epoch), by NOAA's solar position equations (after Meeus,
// Astronomical Algorithms): the sun's upper limb on a horizon lowered by refraction, 90.833°
// from the zenith. Each event is computed twice, the second time with the sun's position at
// the first result. NOAA states these equations to within a minute between ±72° of latitude.
SunDay sunDay(const GeoPosition& position, double utcMidnight);

}  // namespace quorrel
