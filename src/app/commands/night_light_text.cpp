#include "app/commands/night_light_text.h"

#include <cmath>

#include "base/format.h"

namespace quorrel::commands {

namespace {

std::string kelvinText(double kelvin) { return std::to_string(std::lround(kelvin)) + " K"; }

std::string coordinate(double degrees) { return formatFixed(degrees, 2); }

}  // namespace

std::string nightLightLine(const NightSchedule& schedule, const NightState& state, bool givesWay,
                           const platform::WallClock& clock) {
  std::string line = "Night light: ";
  switch (schedule.mode) {
    case NightSchedule::Mode::off:
      return line + "off";
    case NightSchedule::Mode::fixed:
      line += "on, " + kelvinText(state.kelvin);
      break;
    case NightSchedule::Mode::sunsetToSunrise:
      line += "sunset to sunrise at " + coordinate(schedule.position.latitude) + ", " +
              coordinate(schedule.position.longitude) + ", now " + kelvinText(state.kelvin);
      break;
    case NightSchedule::Mode::fixedTimes:
      line += minuteText(schedule.fromMinute) + " to " + minuteText(schedule.untilMinute) + ", now " +
              kelvinText(state.kelvin);
      break;
  }
  if (schedule.mode != NightSchedule::Mode::fixed && state.nextChange) {
    line += ", next change at " + minuteText(localMinuteOfDay(clock, *state.nextChange));
  }
  if (givesWay) line += " (held back: another program colours a display)";
  return line;
}

}  // namespace quorrel::commands
