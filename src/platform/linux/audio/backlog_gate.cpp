#include "platform/linux/audio/backlog_gate.h"

#include <algorithm>

namespace quorrel::linux_backend {

BacklogGate::BacklogGate(double bytesPerSecond, std::size_t frameBytes)
    : drainPerUsec_(bytesPerSecond * (1.0 + kDrainMargin) / 1e6), frameBytes_(std::max<std::size_t>(frameBytes, 1)) {}

void BacklogGate::reset() {
  level_ = 0;
  started_ = false;
  pendingSkip_ = 0;
}

std::size_t BacklogGate::lateBytes(std::size_t bytes, std::uint64_t nowUsec) {
  if (started_ && nowUsec > lastUsec_) level_ = std::max(0.0, level_ - drainPerUsec_ * static_cast<double>(nowUsec - lastUsec_));
  started_ = true;
  lastUsec_ = nowUsec;
  level_ += static_cast<double>(bytes);
  std::size_t late = std::min(pendingSkip_, bytes);
  pendingSkip_ -= late;
  if (level_ > static_cast<double>(allowance_)) {
    const auto excess = static_cast<std::size_t>(level_ - static_cast<double>(allowance_));
    late = std::max(late, std::min(excess, bytes));
  }
  late = late / frameBytes_ * frameBytes_;
  level_ -= static_cast<double>(late);
  return late;
}

}  // namespace quorrel::linux_backend
