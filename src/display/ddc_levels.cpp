#include "display/ddc_levels.h"

#include <algorithm>
#include <cmath>

namespace quorrel {

DdcLevelSplit splitDdcLevel(double level, bool combinedRange) {
  const double clamped = std::clamp(level, 0.0, 1.0);
  if (!combinedRange) return {clamped, 1.0};
  if (clamped >= kCombinedHandOverLevel) {
    return {(clamped - kCombinedHandOverLevel) / (1.0 - kCombinedHandOverLevel), 1.0};
  }
  return {0.0, clamped / kCombinedHandOverLevel};
}

bool isInDimmedPart(double level, bool combinedRange) { return combinedRange && level < kCombinedHandOverLevel; }

std::uint16_t ddcValue(double backlight, int maximum) {
  const double share = std::clamp(backlight, 0.0, 1.0);
  return static_cast<std::uint16_t>(std::lround(share * std::max(maximum, 0)));
}

double levelFromDdc(std::uint16_t current, std::uint16_t maximum, bool combinedRange,
                    std::optional<double> dimmedLevel) {
  if (maximum == 0) return 1.0;
  const double share = std::min(1.0, static_cast<double>(current) / maximum);
  if (!combinedRange) return share;
  if (current == 0) {
    if (dimmedLevel && isInDimmedPart(*dimmedLevel, true)) return std::max(*dimmedLevel, 0.0);
    return kCombinedHandOverLevel;
  }
  return kCombinedHandOverLevel + share * (1.0 - kCombinedHandOverLevel);
}

}  // namespace quorrel
