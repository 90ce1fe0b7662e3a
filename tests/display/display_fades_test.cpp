#include <gtest/gtest.h>

#include "display/color_temperature.h"
#include "display/display_controller.h"
#include "display/gamma_ramp.h"
#include "display_fixture.h"

namespace quorrel {
namespace {

using LevelChange = DisplayController::LevelChange;

struct DisplayFadesTest : ::testing::Test, test_support::DisplayFixture {
  sim::LaptopWithTwoMonitors laptop;
  void SetUp() override { laptop = sim::addLaptopWithTwoMonitors(sim); }

  // The table the display shows: the curve for `level` under `white`.
  sim::SimTransferTable expected(double level, const WhitePoint& white) const {
    const TransferTable curve = makeGammaRamp(level, true);
    const auto channel = [&curve](double factor) {
      const TransferTable t = tinted(curve, factor);
      return std::vector<float>(t.begin(), t.end());
    };
    return sim::SimTransferTable{channel(white.red), channel(white.green), channel(white.blue)};
  }
};

TEST_F(DisplayFadesTest, PresetFadesTheTableAndStopsAtTheLevel) {
  DisplayController& c = start();
  const int before = sim.displays.transferTableWriteCount();
  c.setBrightness(laptop.dell, 0.25, true, LevelChange::faded);
  // The level, the slider and the indicator move at once; the table follows.
  EXPECT_EQ(display(laptop.dell).brightness, 0.25);
  EXPECT_EQ(indicator.calls.size(), 1u);
  EXPECT_EQ(tableTop(laptop.dell), 1.0f);

  dispatch.advance(DisplayTables::kFadeDuration / 2);
  const float middle = *tableTop(laptop.dell);
  EXPECT_LT(middle, 1.0f);
  EXPECT_GT(middle, makeGammaRamp(0.25, true)[255]);

  dispatch.advance(DisplayTables::kFadeDuration / 2 + DisplayTables::kFrameInterval);
  EXPECT_EQ(sim.displays.transferTable(laptop.dell), expected(0.25, WhitePoint{}));
  const int fadeWrites = sim.displays.transferTableWriteCount() - before;
  // At most one table per frame, and none once the level is reached.
  EXPECT_LE(fadeWrites, 19);
  EXPECT_GE(fadeWrites, 10);
  dispatch.advance(2.0);
  EXPECT_EQ(sim.displays.transferTableWriteCount() - before, fadeWrites);
}

TEST_F(DisplayFadesTest, KeyStepAndDragStayImmediateAndEndAFade) {
  DisplayController& c = start();
  pointAt(laptop.dell);
  c.setBrightness(laptop.dell, 0.25, true, LevelChange::faded);
  dispatch.advance(DisplayTables::kFrameInterval * 3);
  c.setBrightness(laptop.dell, 0.8, false);
  EXPECT_EQ(sim.displays.transferTable(laptop.dell), expected(0.8, WhitePoint{}));
  dispatch.advance(1.0);
  EXPECT_EQ(sim.displays.transferTable(laptop.dell), expected(0.8, WhitePoint{})) << "the old fade is over";
  ASSERT_TRUE(c.handleBrightnessKey(false, false));
  EXPECT_EQ(sim.displays.transferTable(laptop.dell), expected(0.8 - DisplayController::kKeyStep, WhitePoint{}));
}

TEST_F(DisplayFadesTest, WhitePointTintsEveryDisplayAndTheNeutralOneGivesTheirTablesBack) {
  DisplayController& c = start();
  c.setBrightness(laptop.dell, 0.5, false);
  const WhitePoint warm = whitePoint(4000);
  c.setWhitePoint(warm, false);
  EXPECT_EQ(sim.displays.transferTable(laptop.dell), expected(0.5, warm)) << "dimming × white";
  EXPECT_EQ(sim.displays.transferTable(laptop.lg), expected(1.0, warm));
  EXPECT_EQ(sim.displays.transferTable(laptop.builtIn), expected(1.0, warm)) << "the built-in panel too";

  c.setWhitePoint(WhitePoint{}, false);
  EXPECT_EQ(sim.displays.transferTable(laptop.dell), expected(0.5, WhitePoint{}));
  EXPECT_EQ(sim.displays.transferTable(laptop.builtIn), expected(1.0, WhitePoint{}));
  const int writes = sim.displays.transferTableWriteCount();
  c.reapplyGamma();
  // Only the two software-dimmed monitors' tables are written again; the panel's is the system's.
  EXPECT_EQ(sim.displays.transferTableWriteCount(), writes + 2);
}

TEST_F(DisplayFadesTest, WhitePointFadeEndsAtTheTargetWithTheDimmingKept) {
  DisplayController& c = start();
  c.setBrightness(laptop.dell, 0.5, false);
  const WhitePoint warm = whitePoint(3000);
  c.setWhitePoint(warm, true);
  EXPECT_EQ(sim.displays.transferTable(laptop.dell), expected(0.5, WhitePoint{}));
  dispatch.advance(DisplayTables::kFadeDuration / 2);
  const auto middle = *sim.displays.transferTable(laptop.dell);
  EXPECT_LT(middle.blue.back(), expected(0.5, WhitePoint{}).blue.back());
  EXPECT_GT(middle.blue.back(), expected(0.5, warm).blue.back());
  dispatch.advance(DisplayTables::kFadeDuration);
  EXPECT_EQ(sim.displays.transferTable(laptop.dell), expected(0.5, warm));
  EXPECT_EQ(sim.displays.transferTable(laptop.lg), expected(1.0, warm));
}

TEST_F(DisplayFadesTest, NothingIsWrittenAfterTheQuitStep) {
  DisplayController& c = start();
  c.setBrightness(laptop.dell, 0.25, true, LevelChange::faded);
  c.setWhitePoint(whitePoint(3000), true);
  dispatch.advance(DisplayTables::kFrameInterval);
  c.restoreColorSettings();
  const int writes = sim.displays.transferTableWriteCount();
  dispatch.advance(1.0);
  c.setWhitePoint(whitePoint(2000), false);
  EXPECT_EQ(sim.displays.transferTableWriteCount(), writes);
}

}  // namespace
}  // namespace quorrel
