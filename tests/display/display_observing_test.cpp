#include <gtest/gtest.h>

#include "display_fixture.h"
#include "display/gamma_ramp.h"

namespace quorrel {
namespace {

namespace flags = platform::reconfiguration;

// Reconfiguration, wake and table replacement on a laptop with one dimmed monitor.
struct DisplayObservingTest : ::testing::Test, test_support::DisplayFixture {
  sim::LaptopWithJRYBoard laptop;
  int publishes = 0;
  Subscription counting;

  void SetUp() override {
    laptop = sim::addLaptopWithJRYBoard(sim, true);
    start();
    controller->setBrightness(laptop.board, 0.4, false);
    counting = controller->displays.subscribe([this](const auto&) { ++publishes; });
  }

  float dimmedTop() const { return makeGammaRamp(0.4, true)[255]; }
};

TEST_F(DisplayObservingTest, AddRemoveAndEnableEventsRediscoverAfter06Seconds) {
  sim.displays.reconfigure(laptop.board, flags::kAdd | flags::kBeginConfiguration);
  dispatch.advance(0.3);
  sim.displays.reconfigure(laptop.board, flags::kEnabled);
  dispatch.advance(0.29);
  EXPECT_EQ(publishes, 0);
  dispatch.advance(0.02);
  EXPECT_EQ(publishes, 1);
  dispatch.advance(0.3);
  EXPECT_EQ(publishes, 2) << "each event schedules its own rediscovery";
  EXPECT_EQ(display(laptop.board).brightness, 0.4) << "the saved level comes back";
}

TEST_F(DisplayObservingTest, OtherFlagsAreIgnored) {
  for (std::uint32_t f : {flags::kBeginConfiguration, flags::kMoved, flags::kSetMain,
                          flags::kSetMode, flags::kDisabled, flags::kMirror, flags::kUnMirror}) {
    sim.displays.reconfigure(laptop.board, f);
  }
  dispatch.advance(5);
  EXPECT_EQ(publishes, 0);
}

TEST_F(DisplayObservingTest, RemovedMonitorLeavesTheSnapshotWithoutExternalDisplay) {
  sim.displays.removeDisplay(laptop.board);
  sim.displays.reconfigure(laptop.board, flags::kRemove);
  dispatch.advance(0.6);
  EXPECT_TRUE(controller->externalDisplays().empty());
  EXPECT_FALSE(routingBox.read().hasExternalDisplay);
  EXPECT_TRUE(routingBox.read().builtInDisplayBounds);
}

TEST_F(DisplayObservingTest, WakeRediscoversAfterOneSecondAndReassertsTheTables) {
  sim.displays.wake();
  dispatch.runUntilIdle();
  // The system drops the tables while it wakes.
  sim.displays.resetTablesSilently();
  dispatch.advance(0.99);
  EXPECT_EQ(publishes, 0);
  dispatch.advance(0.02);
  EXPECT_EQ(publishes, 1);
  EXPECT_EQ(tableTop(laptop.board), dimmedTop());

  // And again later, each time re-applied from the recorded level.
  for (const Duration at : DisplayController::kWakeReassertionDelays) {
    sim.displays.resetTablesSilently();
    dispatch.advance(at.count() - dispatch.now() + 0.001);
    EXPECT_EQ(tableTop(laptop.board), dimmedTop()) << at.count();
  }
  EXPECT_EQ(dispatch.pendingCount(), 0u);
}

TEST_F(DisplayObservingTest, ReplacedTableIsWrittenAgainAtOnce) {
  sim.displays.replaceTableExternally(laptop.board);
  EXPECT_FALSE(tableTop(laptop.board));
  dispatch.runUntilIdle();
  EXPECT_EQ(tableTop(laptop.board), dimmedTop());
}

TEST_F(DisplayObservingTest, RestoringColourSettingsStopsEveryLaterReapplication) {
  sim.displays.wake();
  dispatch.advance(1.5);
  controller->restoreColorSettings();
  EXPECT_EQ(sim.displays.restoreCount(), 1);
  EXPECT_FALSE(tableTop(laptop.board));
  sim.displays.replaceTableExternally(laptop.board);
  dispatch.advance(60);
  EXPECT_FALSE(tableTop(laptop.board));
}

TEST_F(DisplayObservingTest, AReplacedTableWhoseColoursAnotherProgramTookIsAskedForAgainUntilTheQuit) {
  // A night-light tool takes the output (the compositor ends our control) and keeps it.
  sim.displays.setColoursHeldElsewhere(laptop.board, true);
  sim.displays.replaceTableExternally(laptop.board);
  dispatch.runUntilIdle();
  EXPECT_TRUE(display(laptop.board).dimmingRefused);
  EXPECT_EQ(display(laptop.board).brightness, 0.4) << "the level asked for is kept for when the colours come back";
  dispatch.advance(DisplayController::kRefusedDimmingRetryDelay * 3);
  EXPECT_TRUE(display(laptop.board).dimmingRefused);
  // The quit stops the asking.
  controller->restoreColorSettings();
  sim.displays.setColoursHeldElsewhere(laptop.board, false);
  dispatch.advance(DisplayController::kRefusedDimmingRetryDelay * 3);
  EXPECT_FALSE(tableTop(laptop.board));
}

TEST_F(DisplayObservingTest, GoneControllerIgnoresLaterEvents) {
  sim.displays.wake();
  sim.displays.reconfigure(laptop.board, flags::kAdd);
  dispatch.runUntilIdle();
  const int writes = sim.displays.transferTableWriteCount();
  counting.reset();
  controller.reset();
  dispatch.advance(60);
  sim.displays.wake();
  sim.displays.replaceTableExternally(laptop.board);
  dispatch.advance(60);
  EXPECT_EQ(sim.displays.transferTableWriteCount(), writes);
}

}  // namespace
}  // namespace quorrel
