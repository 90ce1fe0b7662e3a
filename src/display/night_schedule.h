#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "display/sun_times.h"
#include "platform/wall_clock.h"

namespace quorrel {

// When the night light is warm. Times are seconds since the Unix epoch (UTC).
struct NightSchedule {
  enum class Mode : std::uint8_t {
    // Never warm.
    off,
    // Always at the night temperature.
    fixed,
    // From sunset to sunrise at `position`.
    sunsetToSunrise,
    // From `fromMinute` to `untilMinute` of the local day.
    fixedTimes,
  };
  Mode mode = Mode::off;
  GeoPosition position;
  // Minutes after local midnight, 0...1439; an end at or before the start is on the next day.
  int fromMinute = 21 * 60;
  int untilMinute = 7 * 60;
  // Seconds over which the temperature moves at each end of the night, inside the night: it
  // starts warming at sunset (or the start time) and is back at daylight at sunrise (or the end).
  double transitionSeconds = 30 * 60;
  double nightKelvin = 4000;
  bool operator==(const NightSchedule&) const = default;
};

// Where the schedule stands at an instant.
struct NightState {
  // 0 by day, 1 at full night, in between during a transition.
  double warmth = 0;
  double kelvin = 6500;
  // The next instant at which the temperature starts or stops moving; nullopt when it never
  // changes (off, fixed). For a long polar day it may be a time at which nothing changes yet
  // but the schedule must be looked at again.
  std::optional<double> nextChange;
  // Whether the temperature is moving now.
  bool inTransition = false;
  bool operator==(const NightState&) const = default;
};

// The state at `utc`; fixed times are read on `clock`'s local clock.
NightState nightStateAt(const NightSchedule& schedule, const platform::WallClock& clock, double utc);

// "HH:MM" of a minute of the day, and back; nullopt for anything but two digits, a colon and
// two digits naming a time of 00:00...23:59.
std::string minuteText(int minuteOfDay);
// The minute of the local day at `utc` on `clock`'s local clock.
int localMinuteOfDay(const platform::WallClock& clock, double utc);
std::optional<int> parseMinute(const std::string& text);

}  // namespace quorrel
