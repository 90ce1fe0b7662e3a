#include "platform/linux/audio/fill_trim.h"

#include <algorithm>

namespace quorrel::linux_backend {

std::size_t FillTrim::onMeasured(std::int64_t fill, std::size_t target) {
  const std::int64_t excess = fill - static_cast<std::int64_t>(target);
  if (excess <= static_cast<std::int64_t>(margin_)) {
    measures_ = 0;
    return 0;
  }
  smallestExcess_ = measures_ == 0 ? excess : std::min(smallestExcess_, excess);
  if (++measures_ < kMeasuresBeforeTrim) return 0;
  measures_ = 0;
  return static_cast<std::size_t>(smallestExcess_);
}

}  // namespace quorrel::linux_backend
