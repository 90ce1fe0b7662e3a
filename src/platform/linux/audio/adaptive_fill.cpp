#include "platform/linux/audio/adaptive_fill.h"

#include <algorithm>

namespace quorrel::linux_backend {

AdaptiveFill::AdaptiveFill(std::size_t base, std::size_t step, std::size_t ceiling)
    : base_(base), step_(step), ceiling_(std::max(base, ceiling)), bytes_(base) {}

void AdaptiveFill::onUnderrun() {
  bytes_ = std::min(bytes_ + step_, ceiling_);
  healthySeconds_ = 0;
}

void AdaptiveFill::onPlayed(double seconds) {
  healthySeconds_ += seconds;
  while (healthySeconds_ >= kShrinkAfterSeconds) {
    healthySeconds_ -= kShrinkAfterSeconds;
    bytes_ = std::max(bytes_ >= step_ ? bytes_ - step_ : 0, base_);
  }
}

}  // namespace quorrel::linux_backend
