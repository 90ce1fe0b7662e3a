#include "hud/hud_placement.h"

#include <algorithm>
#include <cmath>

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

platform::OverlayPlacement hudOverlayPlacement(const Rect& visibleFrame, Point origin) {
  using Placement = platform::OverlayPlacement;
  const auto margin = [](double distance, double room) {
    return static_cast<int>(std::lround(std::clamp(distance, 0.0, std::max(0.0, room))));
  };
  Placement placement;
  placement.anchors = Placement::bottom;
  placement.marginBottom = margin(origin.y - visibleFrame.minY(), visibleFrame.height - kHUDSide);
  const double centredX = visibleFrame.midX() - kHUDSide / 2;
  if (std::abs(origin.x - centredX) > 0.5) {
    placement.anchors |= Placement::left;
    placement.marginLeft = margin(origin.x - visibleFrame.minX(), visibleFrame.width - kHUDSide);
  }
  return placement;
}

}  // namespace quorrel
