#pragma once

#include <string>

#include "display/night_schedule.h"
#include "platform/wall_clock.h"

namespace quorrel::commands {

// The night light's line of the commands, without a newline: "Night light: off", "Night light:
// on, 4000 K", or the schedule with the temperature now and the local time of its next change.
std::string nightLightLine(const NightSchedule& schedule, const NightState& state, bool givesWay,
                           const platform::WallClock& clock);

}  // namespace quorrel::commands
