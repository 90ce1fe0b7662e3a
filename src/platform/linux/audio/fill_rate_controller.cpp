#include "platform/linux/audio/fill_rate_controller.h"

#include <algorithm>
#include <cmath>

namespace quorrel::linux_backend {

FillRateController::FillRateController(std::uint32_t nominalRate, double targetFillSeconds)
    : nominal_(nominalRate), targetFill_(targetFillSeconds), meanFill_(targetFillSeconds), rate_(nominalRate) {}

void FillRateController::addMeasurement(double fillSeconds) {
  sum_ += fillSeconds;
  ++count_;
}

std::uint32_t FillRateController::update(double elapsedSeconds) {
  if (count_ == 0) return rate_;
  meanFill_ = sum_ / count_;
  sum_ = 0;
  count_ = 0;
  const double error = meanFill_ - targetFill_;
  // The integral alone may hold the whole allowed deviation; beyond it, it would only wind up.
  integral_ = std::clamp(integral_ + kIntegralGain * error * elapsedSeconds, -kMaxDeviation, kMaxDeviation);
  const double deviation = std::clamp(kProportionalGain * error + integral_, -kMaxDeviation, kMaxDeviation);
  rate_ = static_cast<std::uint32_t>(std::lround(nominal_ * (1.0 + deviation)));
  return rate_;
}

}  // namespace quorrel::linux_backend
