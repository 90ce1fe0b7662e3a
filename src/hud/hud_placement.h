#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "platform/windowing.h"

namespace quorrel {

inline constexpr double kHUDSide = 204;
// The indicator's bottom edge sits this far above the bottom of the visible area.
inline constexpr double kHUDBottomOffset = 118;

// The screen for the indicator: the first whose number equals `display` (a screen without a
// number matches a missing display), else the main screen, else the first screen; nullopt when
// there are no screens.
std::optional<platform::ScreenInfo> chooseHUDScreen(const std::vector<platform::ScreenInfo>& screens,
                                                    const std::optional<platform::ScreenInfo>& main,
                                                    std::optional<std::uint32_t> display);

// The panel's bottom-left origin on a visible frame (screen coordinates, y upwards): centred
// horizontally, kHUDBottomOffset above its bottom.
Point hudPanelOrigin(const Rect& visibleFrame);

}  // namespace quorrel
