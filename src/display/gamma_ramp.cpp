#include "display/gamma_ramp.h"

#include <cmath>

namespace quorrel {

namespace {

constexpr int kLastEntry = static_cast<int>(platform::kTransferTableSize) - 1;

}  // namespace

TransferTable makeGammaRamp(double level, bool allowUltraDim) {
  TransferTable table{};
  if (level >= gamma::kIdentityThreshold) {
    for (int i = 0; i <= kLastEntry; ++i) {
      table[i] = static_cast<float>(i) / static_cast<float>(kLastEntry);
    }
    return table;
  }
  const double floor = allowUltraDim ? gamma::kFloorUltraDim : gamma::kFloorNormal;
  double clamped = level;
  if (std::isnan(clamped)) {
    clamped = 1.0;
  } else if (clamped < 0) {
    clamped = 0;
  }
  const double scale = std::pow(clamped, gamma::kCurveExponent) * (1.0 - floor) + floor;
  for (int i = 0; i <= kLastEntry; ++i) {
    table[i] = static_cast<float>(static_cast<double>(i) / kLastEntry * scale);
  }
  return table;
}

}  // namespace quorrel
