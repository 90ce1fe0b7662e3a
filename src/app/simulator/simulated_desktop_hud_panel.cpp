#include "app/simulator/simulated_desktop_hud_panel.h"

#include <algorithm>

#include "hud/hud_placement.h"

namespace quorrel::simulator {

namespace {

Rect unionOf(const Rect& a, const Rect& b) {
  const double x = std::min(a.minX(), b.minX());
  const double y = std::min(a.minY(), b.minY());
  return Rect{x, y, std::max(a.maxX(), b.maxX()) - x, std::max(a.maxY(), b.maxY()) - y};
}

}  // namespace

Point onRealScreen(Point simulated, const Rect& simulatedDesktop, const Size& real) {
  if (simulatedDesktop.width <= 0 || simulatedDesktop.height <= 0) return simulated;
  return Point{(simulated.x - simulatedDesktop.x) * real.width / simulatedDesktop.width,
               (simulated.y - simulatedDesktop.y) * real.height / simulatedDesktop.height};
}

SimulatedDesktopHUDPanel::SimulatedDesktopHUDPanel(HUDPanel& panel,
                                                   const platform::Windowing& simulatedScreens,
                                                   std::function<Size()> realScreenSize)
    : panel_(panel), simulatedScreens_(simulatedScreens), realScreenSize_(std::move(realScreenSize)) {}

void SimulatedDesktopHUDPanel::moveTo(Point origin) {
  const std::vector<platform::ScreenInfo> screens = simulatedScreens_.screens();
  if (screens.empty()) return panel_.moveTo(origin);
  Rect desktop = screens.front().frame;
  for (const platform::ScreenInfo& screen : screens) desktop = unionOf(desktop, screen.frame);
  // The panel's centre is what is mapped; its size stays.
  const double half = kHUDSide / 2;
  const Size real = realScreenSize_();
  const Point centre = onRealScreen(Point{origin.x + half, origin.y + half}, desktop, real);
  panel_.moveTo(Point{std::clamp(centre.x - half, 0.0, std::max(0.0, real.width - kHUDSide)),
                      std::clamp(centre.y - half, 0.0, std::max(0.0, real.height - kHUDSide))});
}

}  // namespace quorrel::simulator
