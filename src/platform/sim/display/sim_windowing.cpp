#include "platform/sim/display/sim_windowing.h"

namespace quorrel::sim {

std::optional<platform::ScreenInfo> SimWindowing::mainScreen() const {
  if (screens_.empty()) return std::nullopt;
  const std::size_t index = mainIndex_.value_or(0);
  if (index >= screens_.size()) return std::nullopt;
  return screens_[index];
}

}  // namespace quorrel::sim
