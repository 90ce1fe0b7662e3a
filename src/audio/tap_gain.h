#pragma once

#include <string>

namespace quorrel {

// Volumes at or below this are silence.
inline constexpr double kSilentVolume = 0.001;

// The target gain of the gain law: 0 when muted or silent, volume squared up to 1, then rising
// linearly to 2.0 at volume 1.5. Computed in double, stored as float.
float targetGainFor(double volume, bool isMuted);

// The diagnostic line written whenever the target gain is recomputed.
std::string gainLogLine(float gain, double volume, bool isMuted);

}  // namespace quorrel
