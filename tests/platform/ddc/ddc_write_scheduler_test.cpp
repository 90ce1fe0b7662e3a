#include "display/ddc_write_scheduler.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/virtual_dispatch.h"
#include "platform/ddc/emulated_ddc_monitor.h"
#include "platform/linux/display/ddc/ddc_channel.h"
#include "platform/linux/display/ddc/ddc_timing.h"

namespace quorrel::linux_backend {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

struct Failure {
  DdcStatus status;
  std::uint16_t unwritten;
  microseconds at;
};

// A monitor at level 40 of 100 and the scheduler that writes to it.
struct Monitor {
  Monitor(VirtualDispatcher& dispatch, Queue& queue, std::optional<std::uint16_t> knownLevel = std::nullopt)
      : dispatch(dispatch), queue(queue), emulated(dispatch, 40, 100) {
    scheduler = DdcWriteScheduler::create(queue, DdcChannel::create(dispatch, queue, emulated.connect()),
                                          knownLevel, [this](DdcStatus status, std::uint16_t unwritten) {
                                            failures.push_back({status, unwritten, now()});
                                          });
  }
  microseconds now() const { return ddcClock(dispatch); }
  void request(std::uint16_t level) {
    queue.post([this, level] { scheduler->request(level); });
  }
  std::vector<std::uint16_t> levelsTaken() const {
    std::vector<std::uint16_t> levels;
    for (const auto& c : emulated.commands()) levels.push_back(c.level);
    return levels;
  }
  // The most commands the monitor took within any one second.
  int busiestSecond() const {
    const auto& c = emulated.commands();
    int most = 0;
    for (std::size_t i = 0, j = 0; i < c.size(); ++i) {
      while (c[j].at + std::chrono::seconds(1) <= c[i].at) ++j;
      most = std::max(most, static_cast<int>(i - j + 1));
    }
    return most;
  }

  VirtualDispatcher& dispatch;
  Queue& queue;
  testing::EmulatedDdcMonitor emulated;
  std::shared_ptr<DdcWriteScheduler> scheduler;
  std::vector<Failure> failures;
};

struct SchedulerFixture {
  VirtualDispatcher dispatch;
  std::shared_ptr<Queue> queue = dispatch.makeSerialQueue("com.tovarek.quorrel.ddc");
};

constexpr int kDragHertz = 120;
constexpr int kDragSeconds = 5;

// Slider positions of a drag from 100 down to 0 and half way back, one per 120 Hz frame.
std::uint16_t dragLevel(int frame) {
  const int frames = kDragHertz * kDragSeconds;
  const int down = frames * 2 / 3;
  return static_cast<std::uint16_t>(frame < down ? 100 - 100 * frame / down : 50 * (frame - down) / (frames - down - 1));
}

TEST(DdcWriteSchedulerTest, ADragAt120HzMakesAtMost20CommandsASecondAndEndsOnItsLastLevel) {
  SchedulerFixture f;
  Monitor m(f.dispatch, *f.queue);
  for (int frame = 0; frame < kDragHertz * kDragSeconds; ++frame) {
    m.request(dragLevel(frame));
    f.dispatch.advance(1.0 / kDragHertz);
  }
  f.dispatch.advance(1.0);
  EXPECT_EQ(m.emulated.level(), dragLevel(kDragHertz * kDragSeconds - 1));
  EXPECT_EQ(m.scheduler->monitorLevel(), m.emulated.level());
  EXPECT_LE(m.busiestSecond(), 20);
  EXPECT_GE(m.emulated.commands().size(), 95u);  // The drag is followed closely, not sampled sparsely.
  EXPECT_EQ(m.emulated.requests(), 0);           // Nothing is read back.
  EXPECT_EQ(m.emulated.messagesTooSoon(), 0);
  EXPECT_TRUE(m.failures.empty());
  EXPECT_EQ(f.dispatch.pendingCount(), 0u);
}

TEST(DdcWriteSchedulerTest, TheNewestLevelReplacesTheOnesWaiting) {
  SchedulerFixture f;
  Monitor m(f.dispatch, *f.queue);
  m.request(10);
  f.dispatch.advance(0.010);
  m.request(20);
  f.dispatch.advance(0.010);
  m.request(30);
  m.request(35);
  f.dispatch.advance(1.0);
  EXPECT_EQ(m.levelsTaken(), (std::vector<std::uint16_t>{10, 35}));
  EXPECT_EQ(m.emulated.commands()[1].at, milliseconds(50));

  // A level the monitor already shows is not sent again.
  m.request(35);
  f.dispatch.advance(1.0);
  EXPECT_EQ(m.emulated.commands().size(), 2u);
}

TEST(DdcWriteSchedulerTest, TheLevelJustReadIsNotWrittenAgain) {
  SchedulerFixture f;
  Monitor m(f.dispatch, *f.queue, 40);
  m.request(40);
  f.dispatch.advance(1.0);
  EXPECT_TRUE(m.emulated.commands().empty());
  m.request(41);
  f.dispatch.advance(1.0);
  EXPECT_EQ(m.levelsTaken(), (std::vector<std::uint16_t>{41}));
}

TEST(DdcWriteSchedulerTest, AMonitorThatStopsAnsweringIsReportedOnceWithTheLevelItMissed) {
  SchedulerFixture f;
  Monitor m(f.dispatch, *f.queue);
  m.request(90);
  f.dispatch.advance(0.100);
  m.emulated.stopAnswering();
  m.request(80);
  f.dispatch.advance(0.060);  // Within the retries of 80.
  m.request(70);
  f.dispatch.advance(2.0);
  ASSERT_EQ(m.failures.size(), 1u);
  EXPECT_EQ(m.failures[0].status, DdcStatus::noAnswer);
  EXPECT_EQ(m.failures[0].unwritten, 70);
  EXPECT_EQ(m.failures[0].at, milliseconds(250));  // Tries at 100, 150, 200 and 250 ms.
  EXPECT_TRUE(m.scheduler->hasFailed());
  EXPECT_EQ(m.scheduler->monitorLevel(), 90);

  // After that the monitor is left alone.
  const auto attempts = m.emulated.attempts().size();
  m.request(60);
  f.dispatch.advance(2.0);
  EXPECT_EQ(m.emulated.attempts().size(), attempts);
  EXPECT_EQ(m.failures.size(), 1u);
  EXPECT_EQ(f.dispatch.pendingCount(), 0u);
}

TEST(DdcWriteSchedulerTest, UnplugInTheMiddleOfADragIsReportedAtTheNextCommand) {
  SchedulerFixture f;
  Monitor m(f.dispatch, *f.queue);
  for (int frame = 0; frame < 60; ++frame) {
    if (frame == 30) m.emulated.unplug();
    m.request(static_cast<std::uint16_t>(frame));
    f.dispatch.advance(1.0 / kDragHertz);
  }
  ASSERT_EQ(m.failures.size(), 1u);
  EXPECT_EQ(m.failures[0].status, DdcStatus::busGone);
  EXPECT_EQ(m.failures[0].at, milliseconds(250));  // The first command after the unplug at 0.25 s.
  EXPECT_EQ(m.failures[0].unwritten, 30);
  EXPECT_EQ(m.scheduler->monitorLevel(), m.emulated.level());
  EXPECT_EQ(f.dispatch.pendingCount(), 0u);
}

TEST(DdcWriteSchedulerTest, MonitorsOnOneQueueDoNotWaitForEachOther) {
  SchedulerFixture f;
  Monitor stuck(f.dispatch, *f.queue);
  Monitor fine(f.dispatch, *f.queue);
  stuck.emulated.stopAnswering();
  for (int frame = 0; frame < kDragHertz; ++frame) {
    stuck.request(dragLevel(frame));
    fine.request(dragLevel(frame));
    f.dispatch.advance(1.0 / kDragHertz);
  }
  f.dispatch.advance(1.0);
  ASSERT_EQ(stuck.failures.size(), 1u);
  ASSERT_EQ(fine.emulated.commands().size(), 21u);  // 0 to 1000 ms.
  for (std::size_t i = 0; i < fine.emulated.commands().size(); ++i) {
    EXPECT_EQ(fine.emulated.commands()[i].at, milliseconds(50 * i));
  }
  EXPECT_EQ(fine.emulated.level(), dragLevel(kDragHertz - 1));
}

}  // namespace
}  // namespace quorrel::linux_backend
