#include "app/simulator/simulated_desktop_hud_panel.h"

#include <gtest/gtest.h>

#include "hud/hud_placement.h"
#include "platform/sim/display/sim_display_scenarios.h"
#include "support/sim_fixture.h"

namespace quorrel::simulator {
namespace {

class RecordingPanel : public HUDPanel {
 public:
  void setContent(const HUDContent&) override {}
  void moveTo(Point origin) override { origins.push_back(origin); }
  void setAlpha(double) override {}
  void orderFrontRegardless() override {}
  void animateFadeOut(double) override {}
  void orderOut() override {}
  std::vector<Point> origins;
};

TEST(SimulatedDesktopHUDPanel, TheSimulatedPlaceIsStretchedOntoTheRealScreenAndKeptWhole) {
  EXPECT_EQ(onRealScreen({50, 20}, {0, 0, 100, 40}, {1000, 400}), (Point{500, 200}));
  EXPECT_EQ(onRealScreen({0, -10}, {0, -10, 100, 40}, {1000, 400}), (Point{0, 0}));

  test_support::SimFixture fx;
  sim::addLaptopWithJRYBoard(fx.sim, true);
  RecordingPanel real;
  SimulatedDesktopHUDPanel panel(real, fx.sim.windowing, [] { return Size{1280, 720}; });
  const auto screens = fx.sim.windowing.screens();
  for (const auto& screen : screens) panel.moveTo(hudPanelOrigin(screen.visibleFrame));
  ASSERT_EQ(real.origins.size(), 2u);
  // The laptop lies left of the 5K panel on the simulated desktop, and so do their indicators.
  EXPECT_LT(real.origins[0].x + kHUDSide, 1280.0 / 2);
  EXPECT_GT(real.origins[1].x, 1280.0 / 2);
  for (const Point& origin : real.origins) {
    EXPECT_GE(origin.y, 0);
    EXPECT_LE(origin.y + kHUDSide, 720);
  }
}

}  // namespace
}  // namespace quorrel::simulator
