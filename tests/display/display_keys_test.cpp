#include <gtest/gtest.h>

#include "display_fixture.h"

namespace quorrel {
namespace {

// Brightness keys on a laptop with two monitors.
struct DisplayKeysTest : ::testing::Test, test_support::DisplayFixture {
  sim::LaptopWithTwoMonitors laptop;
  void SetUp() override {
    laptop = sim::addLaptopWithTwoMonitors(sim);
    sim.displays.setBacklightLevel(laptop.builtIn, 0.9f);
    sim.windowing.setMouseLocation(Point{-500, -500});
    start();
  }
};

TEST_F(DisplayKeysTest, StepsRespectTheFloorsAndFineSteps) {
  struct Case {
    bool ultraDim;
    double startLevel;
    bool up;
    bool fine;
    double expected;
  };
  const Case cases[] = {
      {true, 0.05, false, false, 0.05},     {false, 0.2, false, false, 0.15},
      {false, 0.1, true, false, 0.1625},    {true, 0.5, true, true, 0.515625},
      {true, 0.5, false, true, 0.484375},   {true, 1.0, true, false, 1.0},
      {true, 0.97, true, false, 1.0},       {true, 0.08, false, false, 0.05},
  };
  for (const Case& c : cases) {
    controller->setAllowUltraDim(c.ultraDim);
    controller->setBrightness(laptop.dell, c.startLevel, false);
    indicator.calls.clear();
    EXPECT_TRUE(controller->handleBrightnessKey(c.up, c.fine));
    EXPECT_DOUBLE_EQ(display(laptop.dell).brightness, c.expected) << c.startLevel;
    ASSERT_EQ(indicator.calls.size(), 1u);
    EXPECT_DOUBLE_EQ(indicator.calls[0].value, c.expected);
    EXPECT_EQ(indicator.calls[0].display, laptop.dell);
    EXPECT_EQ(indicator.calls[0].subtitle, "DELL U2720Q");
  }
}

TEST_F(DisplayKeysTest, PointerChoosesTheDisplayAndOutsideEveryScreenTheFirstExternal) {
  pointAt(laptop.lg);
  EXPECT_EQ(controller->displayUnderMouse()->id, laptop.lg);
  EXPECT_TRUE(controller->handleBrightnessKey(false, false));
  EXPECT_EQ(display(laptop.lg).brightness, 0.9375);
  EXPECT_EQ(display(laptop.dell).brightness, 1.0);

  sim.windowing.setMouseLocation(Point{-500, -500});
  EXPECT_FALSE(controller->displayUnderMouse());
  EXPECT_TRUE(controller->handleBrightnessKey(false, false));
  EXPECT_EQ(display(laptop.dell).brightness, 0.9375);
}

TEST_F(DisplayKeysTest, AKeyThatCarriesThePointerStepsTheDisplayItWasPressedOn) {
  // The key went down low on the LG (display coordinates, y downwards: below the built-in
  // panel's height, where an unflipped point would be on no screen); the pointer is on the DELL now.
  pointAt(laptop.dell);
  const Rect lg = sim.displays.bounds(laptop.lg);
  EXPECT_TRUE(controller->handleBrightnessKeyAt(false, false, Point{lg.midX(), lg.maxY() - 80}));
  EXPECT_EQ(display(laptop.lg).brightness, 0.9375);
  EXPECT_EQ(display(laptop.dell).brightness, 1.0);
  // On no screen: the first external display.
  EXPECT_TRUE(controller->handleBrightnessKeyAt(false, false, Point{-500, -500}));
  EXPECT_EQ(display(laptop.dell).brightness, 0.9375);
  // On the built-in panel the key is the system's.
  const Rect panel = sim.displays.bounds(laptop.builtIn);
  EXPECT_FALSE(controller->handleBrightnessKeyAt(true, false, Point{panel.midX(), panel.midY()}));
  EXPECT_EQ(display(laptop.dell).brightness, 0.9375);
}

TEST_F(DisplayKeysTest, PointerOnAFrameEdgeCountsInsideOnlyOnTheLeftAndTopEdges) {
  // Screen frames grow upward, so the top edge belongs to the frame and the bottom edge does not.
  Rect frame;
  for (const platform::ScreenInfo& s : sim.windowing.screens()) {
    if (s.number == laptop.lg) frame = s.frame;
  }
  struct Case {
    const char* edge;
    Point point;
    bool inside;
  };
  const Case cases[] = {
      {"left", {frame.minX(), frame.midY()}, true},
      {"right", {frame.maxX(), frame.midY()}, false},
      {"top", {frame.midX(), frame.maxY()}, true},
      {"bottom", {frame.midX(), frame.minY()}, false},
  };
  for (const Case& c : cases) {
    sim.windowing.setMouseLocation(c.point);
    const auto under = controller->displayUnderMouse();
    EXPECT_EQ(under && under->id == laptop.lg, c.inside) << c.edge;
  }
}

TEST_F(DisplayKeysTest, PointerOnTheBuiltInPanelLeavesTheKeyAndReadsTheLevelBack) {
  pointAt(laptop.builtIn);
  const int settingsWrites = sim.settings.writeCount();
  EXPECT_FALSE(controller->handleBrightnessKey(true, false));
  EXPECT_EQ(display(laptop.builtIn).brightness, static_cast<double>(0.9f));
  // The system changes the backlight; the controller notices 0.12 s after the press.
  sim.displays.setBacklightLevel(laptop.builtIn, 0.25f);
  dispatch.advance(0.11);
  EXPECT_EQ(display(laptop.builtIn).brightness, static_cast<double>(0.9f));
  dispatch.advance(0.02);
  EXPECT_EQ(display(laptop.builtIn).brightness, static_cast<double>(0.25f));
  EXPECT_TRUE(indicator.calls.empty());
  EXPECT_EQ(sim.settings.writeCount(), settingsWrites);

  // A failed read keeps the recorded level.
  sim.displays.setBacklightReadStatus(-1);
  sim.displays.setBacklightLevel(laptop.builtIn, 0.7f);
  EXPECT_FALSE(controller->handleBrightnessKey(true, false));
  dispatch.advance(0.2);
  EXPECT_EQ(display(laptop.builtIn).brightness, static_cast<double>(0.25f));
}

TEST_F(DisplayKeysTest, SynchronisedStepMovesEveryDisplayToOneLevel) {
  controller->setBrightness(laptop.dell, 0.5, false);
  controller->setSyncAllDisplays(true);
  pointAt(laptop.builtIn);
  EXPECT_TRUE(controller->handleBrightnessKey(true, false));
  for (auto id : {laptop.dell, laptop.lg, laptop.builtIn}) {
    EXPECT_EQ(display(id).brightness, 0.5625) << id;
  }
  EXPECT_EQ(sim.displays.backlightLevel(laptop.builtIn), 0.5625f);
  ASSERT_EQ(indicator.calls.size(), 1u);
  EXPECT_EQ(indicator.calls[0].subtitle, "All Displays");
  EXPECT_EQ(indicator.calls[0].display, laptop.dell);
  EXPECT_EQ(indicator.calls[0].value, 0.5625);

  // Without night dimming a synchronised step still reaches 0.05; German caption.
  language->toggle();
  controller->setAllowUltraDim(false);
  controller->setBrightness(laptop.dell, 0.08, false);
  EXPECT_TRUE(controller->handleBrightnessKey(false, false));
  EXPECT_EQ(display(laptop.lg).brightness, 0.05);
  EXPECT_EQ(display(laptop.builtIn).brightness, 0.05);
  EXPECT_EQ(indicator.calls.back().subtitle, "Alle Displays");
}

TEST_F(DisplayKeysTest, EveryDisplayAtOnceStepsEachFromItsOwnLevelUnlessSynchronised) {
  struct Case {
    const char* what;
    bool synchronised;
    bool up;
    // DELL, LG, built-in panel: before and after.
    double dell, lg, builtIn;
    double dellAfter, lgAfter, builtInAfter;
  };
  const Case cases[] = {
      // A step down never brightens the dimmer displays.
      {"down", false, false, 0.7, 0.5, 0.8, 0.6375, 0.4375, 0.7375},
      {"up, capped", false, true, 0.98, 0.5, 0.25, 1.0, 0.5625, 0.3125},
      // Below the floor a step down leaves a display where it is; the others still move.
      {"down at the floor", false, false, 0.1, 0.5, 0.2, 0.1, 0.4375, 0.15},
      // Synchronised, every display takes the first external display's new level.
      {"synchronised", true, false, 0.7, 0.5, 0.8, 0.6375, 0.6375, 0.6375},
  };
  controller->setAllowUltraDim(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    controller->setSyncAllDisplays(c.synchronised);
    controller->setBrightness(laptop.dell, c.dell, false);
    controller->setBrightness(laptop.lg, c.lg, false);
    controller->setBrightness(laptop.builtIn, c.builtIn, false);
    indicator.calls.clear();
    EXPECT_TRUE(controller->handleBrightnessKeyOnAllDisplays(c.up, false));
    EXPECT_DOUBLE_EQ(display(laptop.dell).brightness, c.dellAfter);
    EXPECT_DOUBLE_EQ(display(laptop.lg).brightness, c.lgAfter);
    EXPECT_DOUBLE_EQ(display(laptop.builtIn).brightness, c.builtInAfter);
    EXPECT_NEAR(*sim.displays.backlightLevel(laptop.builtIn), c.builtInAfter, 1e-6);
    ASSERT_EQ(indicator.calls.size(), 1u);
    EXPECT_EQ(indicator.calls[0].subtitle, "All Displays");
    EXPECT_EQ(indicator.calls[0].display, laptop.dell);
    EXPECT_DOUBLE_EQ(indicator.calls[0].value, c.dellAfter);
  }
}

TEST(DisplayKeysWithoutExternal, KeyIsLeftToTheSystem) {
  test_support::DisplayFixture f;
  f.sim.displays.addDisplay(sim::laptopPanel(1));
  f.sim.settings.setValue(DisplayController::kSyncDisplaysKey, true);
  f.start();
  EXPECT_FALSE(f.controller->handleBrightnessKey(true, false));
  EXPECT_EQ(f.dispatch.pendingCount(), 0u);
  f.controller->setSyncAllDisplays(false);
  EXPECT_FALSE(f.controller->handleBrightnessKey(true, false));
  EXPECT_TRUE(f.indicator.calls.empty());
  EXPECT_FALSE(f.routingBox.read().hasExternalDisplay);
}

}  // namespace
}  // namespace quorrel
