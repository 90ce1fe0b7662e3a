#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "platform/overlay_surface.h"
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

// The panel at `origin` on a visible frame as an overlay on the frame's output: anchored to the
// bottom edge at the same height above it, and centred between the sides when the origin is
// (within half a pixel), else anchored to the left edge at the same distance from it. Outside
// the frame, it is kept at the nearest edge.
platform::OverlayPlacement hudOverlayPlacement(const Rect& visibleFrame, Point origin);

}  // namespace quorrel
