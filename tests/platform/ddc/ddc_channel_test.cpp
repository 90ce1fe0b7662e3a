#include "platform/linux/display/ddc/ddc_channel.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/virtual_dispatch.h"
#include "platform/ddc/emulated_ddc_monitor.h"
#include "platform/linux/display/ddc/ddc_timing.h"

namespace quorrel::linux_backend {
namespace {

using Fault = testing::EmulatedDdcMonitor::Fault;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct Outcome {
  DdcStatus status;
  VcpValue value;
  microseconds at;
};

// One monitor at level 40 of 100 behind a channel on the DDC queue, all in virtual time.
struct ChannelFixture {
  VirtualDispatcher dispatch;
  std::shared_ptr<Queue> queue = dispatch.makeSerialQueue("com.tovarek.quorrel.ddc");
  testing::EmulatedDdcMonitor monitor{dispatch, 40, 100};
  std::shared_ptr<DdcChannel> channel = DdcChannel::create(dispatch, *queue, monitor.connect());
  std::vector<Outcome> outcomes;

  microseconds now() const { return ddcClock(dispatch); }
  void read() {
    queue->post([this] {
      channel->readBrightness([this](DdcStatus s, VcpValue v) { outcomes.push_back({s, v, now()}); });
    });
  }
  void write(std::uint16_t level) {
    queue->post([this, level] { channel->writeBrightness(level, [this](DdcStatus s) { outcomes.push_back({s, {}, now()}); }); });
  }
  void expectTheProtocolKept() const {
    EXPECT_EQ(monitor.messagesTooSoon(), 0);
    EXPECT_EQ(monitor.readsTooSoon(), 0);
    EXPECT_EQ(monitor.malformedMessages(), 0);
  }
};

TEST(DdcChannelTest, ReadsTheLevelAfterTheReplyDelayAndWritesWithoutReadingBack) {
  ChannelFixture f;
  f.read();
  f.dispatch.advance(0.039);
  EXPECT_TRUE(f.outcomes.empty());  // The reply is not read before its delay.
  f.dispatch.advance(0.001);
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_EQ(f.outcomes[0].status, DdcStatus::ok);
  EXPECT_EQ(f.outcomes[0].value, (VcpValue{40, 100}));
  EXPECT_EQ(f.outcomes[0].at, milliseconds(40));

  // The command goes out one message gap after the reply, and nothing is read after it.
  f.write(70);
  f.dispatch.advance(1.0);
  ASSERT_EQ(f.outcomes.size(), 2u);
  EXPECT_EQ(f.outcomes[1].status, DdcStatus::ok);
  EXPECT_EQ(f.outcomes[1].at, milliseconds(90));
  EXPECT_EQ(f.monitor.level(), 70);
  EXPECT_EQ(f.monitor.requests(), 1);
  EXPECT_EQ(f.monitor.attempts().size(), 3u);  // Request, reply, command.
  f.expectTheProtocolKept();
}

TEST(DdcChannelTest, TransactionsRunInOrderWithTheGapBetweenThem) {
  ChannelFixture f;
  f.write(10);
  f.read();
  f.write(20);
  f.dispatch.advance(0.1);
  EXPECT_FALSE(f.channel->isIdle());
  f.dispatch.advance(1.0);
  EXPECT_TRUE(f.channel->isIdle());
  ASSERT_EQ(f.outcomes.size(), 3u);
  EXPECT_EQ(f.outcomes[0].at, milliseconds(0));
  EXPECT_EQ(f.outcomes[1].at, milliseconds(90));  // Request at 50 ms, reply 40 ms later.
  EXPECT_EQ(f.outcomes[1].value.current, 10);
  EXPECT_EQ(f.outcomes[2].at, milliseconds(140));
  EXPECT_EQ(f.monitor.level(), 20);
  f.expectTheProtocolKept();
}

struct FaultCase {
  const char* name;
  std::vector<Fault> faults;
  DdcStatus status;
  // Requests the monitor took (NAKed attempts do not count).
  int requests;
  // Messages sent and reads made, acknowledged or not.
  int transfers;
};

TEST(DdcChannelTest, BadRepliesAreRetriedThreeTimesThenReported) {
  // A null message is read again at 80, 160 and 200 ms before the request is sent again.
  const FaultCase cases[] = {
      {"clean", {}, DdcStatus::ok, 1, 2},
      {"null message", {Fault::nullReply}, DdcStatus::ok, 2, 5 + 2},
      {"nak, bad checksum, garbage", {Fault::nak, Fault::badChecksum, Fault::garbage}, DdcStatus::ok, 3, 1 + 2 + 2 + 2},
      {"other feature, all ones", {Fault::otherFeature, Fault::allOnes}, DdcStatus::ok, 3, 6},
      {"garbage four times", {Fault::garbage, Fault::garbage, Fault::garbage, Fault::garbage}, DdcStatus::badReply, 4, 8},
      {"null four times", {Fault::nullReply, Fault::nullReply, Fault::nullReply, Fault::nullReply}, DdcStatus::badReply, 4,
       4 * 5},
      {"nak four times", {Fault::nak, Fault::nak, Fault::nak, Fault::nak}, DdcStatus::noAnswer, 0, 4},
      {"unsupported", {Fault::unsupported}, DdcStatus::unsupported, 1, 2},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelFixture f;
    for (Fault fault : c.faults) f.monitor.queueFaults({fault});
    f.read();
    f.dispatch.advance(3.0);
    ASSERT_EQ(f.outcomes.size(), 1u);
    EXPECT_EQ(f.outcomes[0].status, c.status);
    if (c.status == DdcStatus::ok) {
      EXPECT_EQ(f.outcomes[0].value, (VcpValue{40, 100}));
    }
    EXPECT_EQ(f.monitor.requests(), c.requests);
    EXPECT_EQ(static_cast<int>(f.monitor.attempts().size()), c.transfers);
    f.expectTheProtocolKept();
    EXPECT_EQ(f.dispatch.pendingCount(), 0u);
  }
}

TEST(DdcChannelTest, ASlowMonitorsReplyIsReadAgainWithoutANewRequestAndItsWaitIsKept) {
  using Early = testing::EmulatedDdcMonitor::EarlyRead;
  const struct {
    const char* name;
    milliseconds delay;
    Early early;
    milliseconds answeredAt;
    int reads;
  } cases[] = {
      {"standard", milliseconds(40), Early::nullMessage, milliseconds(40), 1},
      {"80 ms, null messages before", milliseconds(80), Early::nullMessage, milliseconds(80), 2},
      {"80 ms, no answer before", milliseconds(80), Early::nak, milliseconds(80), 2},
      {"150 ms", milliseconds(150), Early::nullMessage, milliseconds(160), 3},
      {"200 ms, no answer before", milliseconds(200), Early::nak, milliseconds(200), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualDispatcher dispatch;
    auto queue = dispatch.makeSerialQueue("com.tovarek.quorrel.ddc");
    testing::EmulatedDdcMonitor monitor(dispatch, 40, 100);
    monitor.setReplyDelay(c.delay, c.early);
    std::vector<microseconds> learned;
    std::vector<microseconds> reported;
    auto channel = DdcChannel::create(dispatch, *queue, monitor.connect(), kDdcReplyDelay,
                                      [&](microseconds wait) { learned.push_back(wait); });
    auto read = [&] {
      queue->post([&] {
        channel->readBrightness([&](DdcStatus s, VcpValue v) {
          EXPECT_EQ(s, DdcStatus::ok);
          EXPECT_EQ(v, (VcpValue{40, 100}));
          reported.push_back(ddcClock(dispatch));
        });
      });
    };
    read();
    dispatch.advance(1.0);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], c.answeredAt);
    EXPECT_EQ(monitor.requests(), 1);
    EXPECT_EQ(static_cast<int>(monitor.attempts().size()), 1 + c.reads);
    EXPECT_EQ(learned, c.reads == 1 ? std::vector<microseconds>{} : std::vector<microseconds>{c.answeredAt});

    // The next read waits what worked at once, and a new channel can start from it.
    const auto transfers = monitor.attempts().size();
    const auto asked = ddcClock(dispatch);
    read();
    dispatch.advance(1.0);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1] - asked, c.answeredAt);
    EXPECT_EQ(monitor.attempts().size(), transfers + 2);
    EXPECT_EQ(DdcChannel::create(dispatch, *queue, monitor.connect(), c.answeredAt)->replyWait(), c.answeredAt);
    EXPECT_EQ(monitor.messagesTooSoon(), 0);
    EXPECT_EQ(monitor.readsTooSoon(), 0);
  }
  // A monitor slower than the longest wait fails each attempt, and the request is sent anew.
  ChannelFixture f;
  f.monitor.setReplyDelay(milliseconds(300), testing::EmulatedDdcMonitor::EarlyRead::nak);
  f.read();
  f.dispatch.advance(3.0);
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_EQ(f.outcomes[0].status, DdcStatus::noAnswer);
  EXPECT_EQ(f.monitor.requests(), 4);
}

TEST(DdcChannelTest, ARefusedCommandIsRetriedAfterTheGap) {
  ChannelFixture f;
  f.monitor.queueFaults({Fault::nak});
  f.write(55);
  f.dispatch.advance(1.0);
  ASSERT_EQ(f.outcomes.size(), 1u);
  EXPECT_EQ(f.outcomes[0].status, DdcStatus::ok);
  EXPECT_EQ(f.outcomes[0].at, milliseconds(50));
  EXPECT_EQ(f.monitor.level(), 55);
  f.expectTheProtocolKept();
}

TEST(DdcChannelTest, AMonitorThatStopsAnsweringFailsClearlyAfterThreeRetries) {
  ChannelFixture f;
  f.monitor.stopAnswering();
  f.write(30);
  f.read();
  f.dispatch.advance(5.0);
  ASSERT_EQ(f.outcomes.size(), 2u);
  EXPECT_EQ(f.outcomes[0].status, DdcStatus::noAnswer);
  EXPECT_EQ(f.outcomes[1].status, DdcStatus::noAnswer);
  // Four tries each, one message gap apart, and the next transaction one gap after the last.
  const std::vector<microseconds> expected = {milliseconds(0),   milliseconds(50),  milliseconds(100), milliseconds(150),
                                              milliseconds(200), milliseconds(250), milliseconds(300), milliseconds(350)};
  EXPECT_EQ(f.monitor.attempts(), expected);
  EXPECT_EQ(f.outcomes[0].at, milliseconds(150));
  EXPECT_EQ(f.outcomes[1].at, milliseconds(350));
  EXPECT_TRUE(f.channel->isOpen());
  EXPECT_EQ(f.dispatch.pendingCount(), 0u);
}

TEST(DdcChannelTest, UnplugDuringATransactionReportsEveryWaitingOneAtOnce) {
  ChannelFixture f;
  f.read();
  f.write(80);
  f.dispatch.advance(0.010);  // The request is out; the reply is due at 40 ms.
  f.monitor.unplug();
  f.dispatch.advance(0.030);
  ASSERT_EQ(f.outcomes.size(), 2u);
  EXPECT_EQ(f.outcomes[0].status, DdcStatus::busGone);
  EXPECT_EQ(f.outcomes[1].status, DdcStatus::busGone);
  EXPECT_EQ(f.outcomes[0].at, milliseconds(40));
  EXPECT_EQ(f.outcomes[1].at, milliseconds(40));
  EXPECT_FALSE(f.channel->isOpen());
  EXPECT_EQ(f.monitor.attempts().size(), 2u);  // No retries on a bus that is gone.

  // Later transactions report at once instead of waiting.
  f.write(90);
  f.dispatch.runUntilIdle();
  ASSERT_EQ(f.outcomes.size(), 3u);
  EXPECT_EQ(f.outcomes[2].status, DdcStatus::closed);
  EXPECT_EQ(f.dispatch.pendingCount(), 0u);
}

TEST(DdcChannelTest, ClosingReportsTheTransactionsUnderWayAndReadsNothingLate) {
  ChannelFixture f;
  f.read();
  f.write(60);
  f.dispatch.advance(0.020);
  f.queue->post([&] { f.channel->close(); });
  f.dispatch.runUntilIdle();
  ASSERT_EQ(f.outcomes.size(), 2u);
  EXPECT_EQ(f.outcomes[0].status, DdcStatus::closed);
  EXPECT_EQ(f.outcomes[1].status, DdcStatus::closed);
  f.dispatch.advance(1.0);
  EXPECT_EQ(f.monitor.attempts().size(), 1u);
  EXPECT_EQ(f.monitor.level(), 40);
}

TEST(DdcChannelTest, MonitorsOnOneQueueAreProbedAtTheSameTime) {
  VirtualDispatcher dispatch;
  auto queue = dispatch.makeSerialQueue("com.tovarek.quorrel.ddc");
  std::vector<std::unique_ptr<testing::EmulatedDdcMonitor>> monitors;
  std::vector<std::shared_ptr<DdcChannel>> channels;
  std::vector<microseconds> reported;
  for (std::uint16_t i = 0; i < 4; ++i) {
    monitors.push_back(std::make_unique<testing::EmulatedDdcMonitor>(dispatch, i, 100));
    channels.push_back(DdcChannel::create(dispatch, *queue, monitors.back()->connect()));
  }
  queue->post([&] {
    for (auto& channel : channels) {
      channel->readBrightness([&](DdcStatus s, VcpValue) {
        EXPECT_EQ(s, DdcStatus::ok);
        reported.push_back(ddcClock(dispatch));
      });
    }
  });
  dispatch.advance(1.0);
  EXPECT_EQ(reported, std::vector<microseconds>(4, milliseconds(40)));
}

TEST(DdcChannelTest, AReportNeverComesFromInsideTheCallThatAskedForIt) {
  ChannelFixture f;
  f.queue->post([&] { f.channel->close(); });
  f.dispatch.runUntilIdle();
  bool inside = true;
  bool reported = false;
  f.queue->post([&] {
    f.channel->writeBrightness(5, [&](DdcStatus) { reported = !inside; });
    inside = false;
  });
  f.dispatch.runUntilIdle();
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace quorrel::linux_backend
