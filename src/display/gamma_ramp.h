#pragma once

#include <array>

#include "platform/displays.h"

namespace quorrel {

// Software dimming: the transfer table of a display is replaced by a scaled ramp.
namespace gamma {
// At or above this level the plain identity ramp is written.
inline constexpr double kIdentityThreshold = 0.999;
// The level is raised to this power.
inline constexpr double kCurveExponent = 1.35;
// Output multiplier at level 0 with night dimming allowed, and without it.
inline constexpr double kFloorUltraDim = 0.10;
inline constexpr double kFloorNormal = 0.22;
}  // namespace gamma

using TransferTable = std::array<float, platform::kTransferTableSize>;

// The ramp for a level: the identity at kIdentityThreshold and above, else entry i =
// i / 255 × (level^1.35 × (1 − floor) + floor), a negative level counting as 0 and a non-number
// as 1. The darkest table thus tops out at the floor, never black.
TransferTable makeGammaRamp(double level, bool allowUltraDim);


}  // namespace quorrel
