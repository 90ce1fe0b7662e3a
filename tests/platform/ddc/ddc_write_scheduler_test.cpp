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
  microseconds at;
};

// A monitor at level 40 of 100 and the scheduler that writes to it.
struct Monitor {
  Monitor(VirtualDispatcher& dispatch, Queue& queue, std::optional<std::uint16_t> knownLevel = std::nullopt)
      : dispatch(dispatch), queue(queue), emulated(dispatch, 40, 100) {
    scheduler = DdcWriteScheduler::create(dispatch, queue, DdcChannel::create(dispatch, queue, emulated.connect()),
                                          knownLevel, [this](DdcStatus status) { failures.push_back({status, now()}); });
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
constexpr auto kInterval = milliseconds(250);

// Slider positions of a drag from 100 down to 0 and half way back, one per 120 Hz frame.
std::uint16_t dragLevel(int frame) {
  const int frames = kDragHertz * kDragSeconds;
  const int down = frames * 2 / 3;
  return static_cast<std::uint16_t>(frame < down ? 100 - 100 * frame / down : 50 * (frame - down) / (frames - down - 1));
}

TEST(DdcWriteSchedulerTest, ADragSendsItsFirstLevelAtOnceThenAtMostFourASecondEndingOnItsLast) {
  SchedulerFixture f;
  Monitor m(f.dispatch, *f.queue);
  const int frames = kDragHertz * kDragSeconds;
  for (int frame = 0; frame < frames; ++frame) {
    m.request(dragLevel(frame));
    f.dispatch.advance(1.0 / kDragHertz);
  }
  const microseconds lastRequest = m.now() - microseconds(1000000 / kDragHertz);
  f.dispatch.advance(1.0);
  const auto& commands = m.emulated.commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front().at, microseconds(0));
  EXPECT_EQ(commands.front().level, dragLevel(0));
  EXPECT_EQ(m.emulated.level(), dragLevel(frames - 1));
  EXPECT_LE(commands.back().at - lastRequest, kInterval);
  EXPECT_EQ(m.scheduler->monitorLevel(), m.emulated.level());
  EXPECT_LE(m.busiestSecond(), 4);
  for (std::size_t i = 1; i < commands.size(); ++i) {
    EXPECT_GE(commands[i].at - commands[i - 1].at, kInterval);
    EXPECT_NE(commands[i].level, commands[i - 1].level);
  }
  EXPECT_EQ(m.emulated.requests(), 0);  // Nothing is read back.
  EXPECT_EQ(m.emulated.messagesTooSoon(), 0);
  EXPECT_TRUE(m.failures.empty());
  EXPECT_EQ(f.dispatch.pendingCount(), 0u);
}

TEST(DdcWriteSchedulerTest, TheNewestLevelReplacesTheOnesWaitingAndTheMonitorsOwnIsNotSent) {
  SchedulerFixture f;
  Monitor m(f.dispatch, *f.queue, 40);
  m.request(40);  // The level just read.
  f.dispatch.advance(1.0);
  EXPECT_TRUE(m.emulated.commands().empty());

  m.request(10);
  f.dispatch.advance(0.010);
  m.request(20);
  f.dispatch.advance(0.010);
  m.request(30);
  m.request(35);
  f.dispatch.advance(1.0);
  EXPECT_EQ(m.levelsTaken(), (std::vector<std::uint16_t>{10, 35}));
  EXPECT_EQ(m.emulated.commands()[1].at - m.emulated.commands()[0].at, kInterval);

  // A level the monitor already shows is not sent again.
  m.request(35);
  f.dispatch.advance(1.0);
  EXPECT_EQ(m.emulated.commands().size(), 2u);

  // After a quiet spell, the next level goes out at once; one that went and came back while
  // waiting is not sent again.
  const microseconds asked = m.now();
  m.request(60);
  m.request(61);
  m.request(60);
  f.dispatch.advance(1.0);
  EXPECT_EQ(m.levelsTaken(), (std::vector<std::uint16_t>{10, 35, 60}));
  EXPECT_EQ(m.emulated.commands().back().at, asked);
}

TEST(DdcWriteSchedulerTest, AReadingIsTakenOnlyWhenNoLevelOfOursWaits) {
  SchedulerFixture f;
  Monitor m(f.dispatch, *f.queue, 40);
  m.request(74);
  f.dispatch.advance(1.0);
  ASSERT_EQ(m.levelsTaken(), (std::vector<std::uint16_t>{74}));

  // The monitor's buttons set 20: taken, and nothing is written back.
  m.emulated.pressButtonsTo(20);
  f.queue->post([&] { EXPECT_TRUE(m.scheduler->monitorShows(20)); });
  f.dispatch.advance(1.0);
  EXPECT_EQ(m.levelsTaken(), (std::vector<std::uint16_t>{74}));
  EXPECT_EQ(m.scheduler->wantedLevel(), 20);
  EXPECT_EQ(m.emulated.level(), 20);

  // A reading while a level of ours waits does not replace it.
  m.request(50);
  m.request(51);
  f.queue->post([&] { EXPECT_FALSE(m.scheduler->monitorShows(20)); });
  f.dispatch.advance(1.0);
  EXPECT_EQ(m.emulated.level(), 51);

  // A reading that keeps the level wanted brings the monitor back to it.
  m.emulated.pressButtonsTo(90);
  f.queue->post([&] { EXPECT_FALSE(m.scheduler->monitorShows(90, DdcWriteScheduler::Reading::keepWanted)); });
  f.dispatch.advance(1.0);
  EXPECT_EQ(m.emulated.level(), 51);
}

TEST(DdcWriteSchedulerTest, ARefusedCommandPausesUntilTheMonitorAnswersThenTheNewestLevelLands) {
  SchedulerFixture f;
  Monitor m(f.dispatch, *f.queue);
  m.request(90);
  f.dispatch.advance(0.300);
  m.emulated.stopAnswering();
  m.request(80);
  f.dispatch.advance(0.060);  // Within the retries of 80.
  m.request(70);
  f.dispatch.advance(2.0);
  ASSERT_EQ(m.failures.size(), 1u);
  EXPECT_EQ(m.failures[0].status, DdcStatus::noAnswer);
  EXPECT_EQ(m.failures[0].at, milliseconds(450));  // Tries at 300, 350, 400 and 450 ms.
  EXPECT_TRUE(m.scheduler->isPaused());
  EXPECT_EQ(m.scheduler->monitorLevel(), 90);
  EXPECT_EQ(m.scheduler->wantedLevel(), 70);

  // While paused the monitor is left alone.
  const auto attempts = m.emulated.attempts().size();
  m.request(60);
  f.dispatch.advance(2.0);
  EXPECT_EQ(m.emulated.attempts().size(), attempts);
  EXPECT_EQ(m.failures.size(), 1u);

  // Once it answers, the newest level is sent.
  m.emulated.resumeAnswering();
  f.queue->post([&] { EXPECT_FALSE(m.scheduler->monitorShows(90)); });
  f.dispatch.advance(1.0);
  EXPECT_FALSE(m.scheduler->isPaused());
  EXPECT_EQ(m.levelsTaken(), (std::vector<std::uint16_t>{90, 60}));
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
  ASSERT_EQ(fine.emulated.commands().size(), 5u);  // 0 to 1000 ms.
  for (std::size_t i = 0; i < fine.emulated.commands().size(); ++i) {
    EXPECT_EQ(fine.emulated.commands()[i].at, kInterval * i);
  }
  EXPECT_EQ(fine.emulated.level(), dragLevel(kDragHertz - 1));
}

}  // namespace
}  // namespace quorrel::linux_backend
