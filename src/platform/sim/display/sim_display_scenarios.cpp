#include "platform/sim/display/sim_display_scenarios.h"

namespace quorrel::sim {

namespace {

// The menu bar on every screen and the dock on the main screen, in points.
constexpr double kMenuBarHeight = 24;
constexpr double kDockHeight = 70;

constexpr std::uint32_t kAppleVendor = 1552;
constexpr std::uint32_t kDellVendor = 4268;
constexpr std::uint32_t kDellModel = 41266;
constexpr std::uint32_t kLGVendor = 7789;
constexpr std::uint32_t kLGModel = 30471;

}  // namespace

void addDisplayWithScreen(SimPlatform& sim, const SimDisplay& display,
                          std::optional<std::string> screenName) {
  sim.displays.addDisplay(display);
  if (!screenName) return;
  auto screens = sim.windowing.screens();
  const double mainHeight = screens.empty() ? display.bounds.height : screens.front().frame.height;
  const Rect& b = display.bounds;
  const Rect frame{b.x, mainHeight - (b.y + b.height), b.width, b.height};
  const bool isMain = screens.empty();
  const double dock = isMain ? kDockHeight : 0;
  const Rect visible{frame.x, frame.y + dock, frame.width, frame.height - kMenuBarHeight - dock};
  screens.push_back(platform::ScreenInfo{display.id, *screenName, frame, visible, {}, {}});
  sim.windowing.setScreens(std::move(screens));
}

SimDisplay laptopPanel(platform::DisplayID id) {
  return SimDisplay{id, true, 3024, 1964, kAppleVendor, 41240, Rect{0, 0, 1512, 982}};
}

SimDisplay monitor4K(platform::DisplayID id, std::uint32_t vendor, std::uint32_t model,
                     const SimDisplay& leftOf) {
  const Rect& l = leftOf.bounds;
  return SimDisplay{id, false, 3840, 2160, vendor, model, Rect{l.maxX(), 0, 1920, 1080}};
}

LaptopWithTwoMonitors addLaptopWithTwoMonitors(SimPlatform& sim) {
  LaptopWithTwoMonitors s;
  const SimDisplay panel = laptopPanel(s.builtIn);
  const SimDisplay dell = monitor4K(s.dell, kDellVendor, kDellModel, panel);
  const SimDisplay lg = monitor4K(s.lg, kLGVendor, kLGModel, dell);
  addDisplayWithScreen(sim, panel, "Built-in Retina Display");
  addDisplayWithScreen(sim, dell, "DELL U2720Q");
  addDisplayWithScreen(sim, lg, "LG HDR 4K");
  sim.displays.addRegistryService(SimDisplays::panelService("APP", "Color LCD", 41240), s.builtIn);
  sim.displays.addRegistryService(SimDisplays::panelService("DEL", "DELL U2720Q", 41266, 2021), s.dell);
  sim.displays.addRegistryService(SimDisplays::panelService("GSM", "LG HDR 4K", 30471, 2020), s.lg);
  return s;
}

LaptopWithJRYBoard addLaptopWithJRYBoard(SimPlatform& sim, bool withProductName) {
  LaptopWithJRYBoard s;
  const SimDisplay panel = laptopPanel(s.builtIn);
  SimDisplay board{s.board, false, 5120, 2880, 43600, 8710, Rect{panel.bounds.maxX(), 0, 2560, 1440}};
  addDisplayWithScreen(sim, panel, "Built-in Retina Display");
  addDisplayWithScreen(sim, board, "TYPE C");
  sim.displays.addRegistryService(SimDisplays::panelService("APP", "Color LCD", 41240), s.builtIn);
  sim.displays.addRegistryService(SimDisplays::panelService("JRY", withProductName ? "TYPE C" : "", 8710),
                                  s.board);
  return s;
}

AppleExternalBeforeDell addAppleExternalBeforeDell(SimPlatform& sim) {
  AppleExternalBeforeDell s;
  const SimDisplay panel = laptopPanel(s.builtIn);
  SimDisplay apple{s.apple, false, 5120, 2880, kAppleVendor, 44562, Rect{panel.bounds.maxX(), 0, 2560, 1440}};
  const SimDisplay dell = monitor4K(s.dell, kDellVendor, kDellModel, apple);
  addDisplayWithScreen(sim, panel, "Built-in Retina Display");
  addDisplayWithScreen(sim, apple, "Studio Display");
  addDisplayWithScreen(sim, dell, "DELL U2720Q");
  sim.displays.addRegistryService(SimDisplays::panelService("00-10-FA", "Color LCD", 41240), s.builtIn);
  sim.displays.addRegistryService(SimDisplays::panelService("00-10-fa", "Studio Display", 44562), s.apple);
  sim.displays.addRegistryService(SimDisplays::panelService("DEL", "DELL U2720Q", 41266), s.dell);
  return s;
}

}  // namespace quorrel::sim
