#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/repeating_work.h"
#include "base/virtual_dispatch.h"

namespace quorrel {
namespace {

constexpr double kInterval = 2.0;

// A repeating task on a serial queue in virtual time that records when it ran and goes on
// while `wanted` says so.
struct Fixture {
  VirtualDispatcher dispatch;
  std::vector<double> runs;
  bool wanted = true;
  std::unique_ptr<RepeatingWork> work = std::make_unique<RepeatingWork>(
      dispatch.makeSerialQueue("com.tovarek.quorrel.gamma-check"), kInterval, [this] {
        runs.push_back(dispatch.now());
        return wanted;
      });
};

TEST(RepeatingWork, RunsOncePerIntervalWhileWantedAndStopsWhenTheTaskIsDone) {
  Fixture f;
  f.dispatch.advance(10);
  EXPECT_TRUE(f.runs.empty()) << "nothing runs before it is scheduled";

  f.work->schedule();
  f.work->schedule();  // Already scheduled: still one run per interval.
  f.dispatch.advance(kInterval * 3 + 0.5);
  EXPECT_EQ(f.runs, (std::vector<double>{12, 14, 16}));

  f.wanted = false;
  f.dispatch.advance(kInterval * 5);
  EXPECT_EQ(f.runs.size(), 4u) << "the run that said it is done is the last";
  EXPECT_EQ(f.dispatch.pendingCount(), 0u) << "an idle queue has nothing to wake up for";

  f.wanted = true;
  f.work->schedule();
  f.dispatch.advance(kInterval);
  EXPECT_EQ(f.runs.size(), 5u);
}

TEST(RepeatingWork, RunSoonReplacesTheScheduledRun) {
  Fixture f;
  f.work->schedule();
  f.dispatch.advance(1);
  f.work->runSoon();
  f.work->runSoon();  // Two requests before the queue gets to them: one run.
  f.dispatch.runUntilIdle();
  ASSERT_EQ(f.runs, (std::vector<double>{1}));
  // The next run is one interval after the early one, not at the time first scheduled.
  f.dispatch.advance(kInterval - 0.5);
  EXPECT_EQ(f.runs.size(), 1u);
  f.dispatch.advance(0.5);
  EXPECT_EQ(f.runs, (std::vector<double>{1, 3}));
}

TEST(RepeatingWork, NothingRunsAfterDestruction) {
  Fixture f;
  f.work->schedule();
  f.work->runSoon();
  f.work.reset();
  f.dispatch.advance(kInterval * 4);
  EXPECT_TRUE(f.runs.empty());
}

}  // namespace
}  // namespace quorrel
