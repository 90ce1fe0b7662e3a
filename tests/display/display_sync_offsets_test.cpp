#include <gtest/gtest.h>

#include "display_fixture.h"

namespace quorrel {
namespace {

using platform::SettingTable;

const std::string kDellKey = "4268_41266_ext";

// Synchronised steps on a laptop with two monitors, where the Dell keeps its own distance.
struct DisplaySyncOffsetsTest : ::testing::Test, test_support::DisplayFixture {
  sim::LaptopWithTwoMonitors laptop;
  void SetUp() override {
    laptop = sim::addLaptopWithTwoMonitors(sim);
    sim.displays.setBacklightLevel(laptop.builtIn, 0.75f);
    sim.windowing.setMouseLocation(Point{-500, -500});
    sim.settings.setValue(DisplayController::kSyncDisplaysKey, true);
  }
  void step(bool up, int times = 1) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(controller->handleBrightnessKey(up, false));
  }
};

TEST_F(DisplaySyncOffsetsTest, SliderWhileSynchronisedKeepsTheDistanceFromThePanel) {
  start();
  controller->setBrightnessFromSlider(laptop.dell, 0.5);
  EXPECT_EQ(sim.settings.tableValue(DisplayController::kSyncOffsetsKey), (SettingTable{{kDellKey, -0.25}}));
  step(true);
  EXPECT_EQ(display(laptop.builtIn).brightness, 0.8125);
  EXPECT_EQ(display(laptop.lg).brightness, 0.8125) << "no offset: the panel's level";
  EXPECT_EQ(display(laptop.dell).brightness, 0.5625);
  EXPECT_EQ(indicator.calls.back().display, laptop.dell);
  EXPECT_EQ(indicator.calls.back().value, 0.5625);

  // At the top the panel stops at 1; the Dell stays below by its offset.
  step(true, 6);
  EXPECT_EQ(display(laptop.builtIn).brightness, 1.0);
  EXPECT_EQ(display(laptop.dell).brightness, 0.75);
  // Down to the floor: the Dell stops at the synchronised floor and follows again on the way up.
  step(false, 16);
  EXPECT_EQ(display(laptop.dell).brightness, DisplayController::kKeyFloorSynchronised);
  EXPECT_EQ(display(laptop.builtIn).brightness, DisplayController::kKeyFloorSynchronised);
  step(true, 8);
  EXPECT_DOUBLE_EQ(display(laptop.builtIn).brightness, 0.55);
  EXPECT_DOUBLE_EQ(display(laptop.dell).brightness, 0.30);
}

TEST_F(DisplaySyncOffsetsTest, OffsetsAreSetOnlyWhileSynchronisedAndClearedAtTheSameLevel) {
  start();
  controller->setSyncAllDisplays(false);
  controller->setBrightnessFromSlider(laptop.dell, 0.5);
  EXPECT_TRUE(controller->syncOffsets().empty());
  controller->setSyncAllDisplays(true);
  controller->setBrightnessFromSlider(laptop.builtIn, 0.4);
  EXPECT_TRUE(controller->syncOffsets().empty()) << "the panel leads and has none";
  controller->setBrightnessFromSlider(laptop.dell, 0.7);
  EXPECT_EQ(controller->syncOffsets().size(), 1u);
  controller->setBrightnessFromSlider(laptop.dell, 0.402);
  EXPECT_TRUE(controller->syncOffsets().empty());
  EXPECT_EQ(sim.settings.tableValue(DisplayController::kSyncOffsetsKey), SettingTable{});
  // Without offsets the step is the plain synchronised one: every display at one level.
  step(true);
  EXPECT_EQ(display(laptop.builtIn).brightness, display(laptop.dell).brightness);
}

TEST_F(DisplaySyncOffsetsTest, StoredOffsetsHoldAfterTheNextStart) {
  sim.settings.setValue(DisplayController::kSyncOffsetsKey, SettingTable{{kDellKey, 0.125}});
  start();
  step(false);
  EXPECT_EQ(display(laptop.builtIn).brightness, 0.6875);
  EXPECT_EQ(display(laptop.dell).brightness, 0.8125);
}

TEST(DisplaySyncOffsetsWithoutPanel, TheFirstExternalDisplayLeads) {
  test_support::DisplayFixture f;
  const sim::SimDisplay dell{10, false, 3840, 2160, 4268, 41266, Rect{0, 0, 3840, 2160}};
  sim::addDisplayWithScreen(f.sim, dell, "DELL U2720Q");
  sim::addDisplayWithScreen(f.sim, sim::monitor4K(11, 7789, 30471, dell), "LG HDR 4K");
  f.sim.settings.setValue(DisplayController::kSyncDisplaysKey, true);
  f.start();
  f.controller->setBrightnessFromSlider(10, 0.5);
  EXPECT_TRUE(f.controller->syncOffsets().empty());
  f.controller->setBrightnessFromSlider(11, 0.25);
  ASSERT_TRUE(f.controller->handleBrightnessKey(true, false));
  EXPECT_EQ(f.display(10).brightness, 0.5625);
  EXPECT_EQ(f.display(11).brightness, 0.3125);
}

}  // namespace
}  // namespace quorrel
