#include "platform/linux/audio/fill_rate_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quorrel::linux_backend {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kTargetFill = 0.020;
constexpr double kBlockFrames = 240;
constexpr double kStep = 0.001;
constexpr int kStepsPerMeasure = 100;
constexpr int kMeasuresPerUpdate = 10;

struct DriftRun {
  double minFill = 1e9;
  double maxFill = -1e9;
  double lastMinuteMeanFill = 0;
  double lastMinuteMeanRate = 0;
  bool ranDry = false;
};

// Ten minutes of virtual time: the tap's clock delivers blocks of 5 ms at (1 + drift) times the
// nominal rate, the target sink takes the playback's frames at the rate the controller sets, and
// every block is carried (none dropped or repeated), so the fill is all that can go wrong.
DriftRun runWithDrift(double drift, double settleSeconds, double seconds) {
  FillRateController controller(kRate, kTargetFill);
  DriftRun run;
  double produced = 0;  // frames the tap's clock has made, delivered in whole blocks
  double delivered = 0;
  double fill = kTargetFill * kRate;
  double lastMinuteSum = 0;
  double lastMinuteRateSum = 0;
  int lastMinuteCount = 0;
  const int steps = static_cast<int>(seconds / kStep);
  for (int step = 1; step <= steps; ++step) {
    produced += kRate * (1 + drift) * kStep;
    while (produced - delivered >= kBlockFrames) {
      delivered += kBlockFrames;
      fill += kBlockFrames;
    }
    fill -= controller.rate() * kStep;
    if (fill < 0) run.ranDry = true;
    const double t = step * kStep;
    if (t >= settleSeconds) {
      run.minFill = std::min(run.minFill, fill / kRate);
      run.maxFill = std::max(run.maxFill, fill / kRate);
    }
    if (step % kStepsPerMeasure != 0) continue;
    controller.addMeasurement(fill / kRate);
    if (t > seconds - 60) {
      lastMinuteSum += fill / kRate;
      lastMinuteRateSum += controller.rate();
      ++lastMinuteCount;
    }
    if (step % (kStepsPerMeasure * kMeasuresPerUpdate) == 0) controller.update(kStep * kStepsPerMeasure * kMeasuresPerUpdate);
  }
  run.lastMinuteMeanFill = lastMinuteSum / lastMinuteCount;
  run.lastMinuteMeanRate = lastMinuteRateSum / lastMinuteCount;
  return run;
}

TEST(FillRateControllerTest, FollowsAClockThatRunsFastOrSlowWithTheFillInBand) {
  for (double drift : {0.001, -0.001, 0.0}) {
    const DriftRun run = runWithDrift(drift, 60.0, 600.0);
    EXPECT_FALSE(run.ranDry) << drift;
    // The block sawtooth (5 ms) around the target, and no walk away from it.
    EXPECT_GT(run.minFill, kTargetFill - 0.008) << drift;
    EXPECT_LT(run.maxFill, kTargetFill + 0.008) << drift;
    EXPECT_NEAR(run.lastMinuteMeanFill, kTargetFill, 0.001) << drift;
    // The rate settles on the tap clock's: 48 Hz off nominal for 0.1 %.
    EXPECT_NEAR(run.lastMinuteMeanRate, kRate * (1 + drift), 2.0) << drift;
  }
}

TEST(FillRateControllerTest, ARunawayFillMovesTheRateNoFurtherThanTheLimit) {
  FillRateController controller(kRate, kTargetFill);
  for (int i = 0; i < 100; ++i) {
    controller.addMeasurement(1.0);
    controller.update(1.0);
  }
  EXPECT_EQ(controller.rate(), std::lround(kRate * (1 + FillRateController::kMaxDeviation)));
  // Without measurements the rate stays.
  EXPECT_EQ(controller.update(1.0), controller.rate());
  // Back to the target, the integral unwinds from its limit, not from beyond it.
  for (int i = 0; i < 100; ++i) {
    controller.addMeasurement(kTargetFill - 0.005);
    controller.update(1.0);
  }
  EXPECT_LT(controller.rate(), kRate);
}

}  // namespace
}  // namespace quorrel::linux_backend
