#pragma once

#include <cstdint>
#include <string>

namespace quorrel {

// printf-style fixed notation, for example formatFixed(0.7, 2) == "0.70" ("%.2f").
std::string formatFixed(double value, int decimals);

// A platform status as a signed decimal, for example -10875.
std::string formatStatus(std::int32_t status);

// The shortest decimal that reads back to the same single-precision value, always with a
// fractional part or exponent: 0.49f -> "0.49", 1.0f -> "1.0", 1e-07f -> "1e-07".
std::string formatShortestFloat(float value);

// Rounds half away from zero to a whole number, for percentages: 62.5 -> 63, -0.5 -> -1.
long long roundHalfAwayFromZero(double value);

}  // namespace quorrel
