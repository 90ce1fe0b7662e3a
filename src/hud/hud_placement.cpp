#include "hud/hud_placement.h"

#include <algorithm>

namespace quorrel {

std::optional<platform::ScreenInfo> chooseHUDScreen(const std::vector<platform::ScreenInfo>& screens,
                                                    const std::optional<platform::ScreenInfo>& main,
                                                    std::optional<std::uint32_t> display) {
  const auto match = std::find_if(screens.begin(), screens.end(),
                                  [&](const platform::ScreenInfo& s) { return s.number == display; });
  if (match != screens.end()) return *match;
  if (main) return main;
  if (!screens.empty()) return screens.front();
  return std::nullopt;
}

Point hudPanelOrigin(const Rect& visibleFrame) {
  return {visibleFrame.midX() - kHUDSide / 2, visibleFrame.minY() + kHUDBottomOffset};
}

}  // namespace quorrel
