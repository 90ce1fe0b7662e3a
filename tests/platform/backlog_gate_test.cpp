#include "platform/linux/audio/backlog_gate.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quorrel::linux_backend {
namespace {

// 48 kHz float stereo: 8 bytes a frame, 5 ms packets of 1920 bytes.
constexpr std::size_t kFrameBytes = 8;
constexpr double kBytesPerSecond = 48000.0 * kFrameBytes;
constexpr std::size_t kPacketBytes = 1920;
constexpr std::uint64_t kPacketUsec = 5000;
constexpr std::size_t kAllowance = 4 * kPacketBytes;

// Feeds `count` packets at `intervalUsec` apart from `startUsec`; returns the late bytes.
std::size_t feed(BacklogGate& gate, int count, std::uint64_t startUsec, double intervalUsec) {
  std::size_t late = 0;
  for (int i = 0; i < count; ++i)
    late += gate.lateBytes(kPacketBytes, startUsec + static_cast<std::uint64_t>(i * intervalUsec));
  return late;
}

// Audio that arrives in real time is never late: steady, from a source clock 0.1 % fast or slow
// for ten minutes, delivered two and three packets at once by a reader that woke late, or
// resuming after a source that stopped for a while.
TEST(BacklogGateTest, AudioThatArrivesInRealTimeIsNeverLate) {
  constexpr int kTenMinutes = 10 * 60 * 200;
  struct Case {
    const char* name;
    double intervalUsec;
  } const cases[] = {{"steady", kPacketUsec}, {"source 0.1 % fast", kPacketUsec / 1.001}, {"source 0.1 % slow", kPacketUsec * 1.001}};
  for (const auto& c : cases) {
    BacklogGate gate(kBytesPerSecond, kFrameBytes);
    gate.setAllowance(kAllowance);
    EXPECT_EQ(feed(gate, kTenMinutes, 0, c.intervalUsec), 0u) << c.name;
  }

  BacklogGate gate(kBytesPerSecond, kFrameBytes);
  gate.setAllowance(kAllowance);
  std::uint64_t now = 0;
  std::size_t late = 0;
  for (int i = 0; i < 100; ++i, now += 3 * kPacketUsec) late += gate.lateBytes(3 * kPacketBytes, now);
  now += 150'000;
  late += feed(gate, 100, now, kPacketUsec);
  EXPECT_EQ(late, 0u);
}

// A backlog that arrives at once (a server catching up after a stall) passes up to the allowance,
// the oldest part of it; the rest is late, and real time after it is not.
TEST(BacklogGateTest, ABurstPassesItsAllowanceAndSkipsTheRest) {
  BacklogGate gate(kBytesPerSecond, kFrameBytes);
  gate.setAllowance(kAllowance);
  EXPECT_EQ(feed(gate, 100, 0, kPacketUsec), 0u);
  const std::uint64_t burstUsec = 100 * kPacketUsec;
  const std::size_t burstBytes = 30 * kPacketBytes;
  const std::size_t late = feed(gate, 30, burstUsec, 0);
  EXPECT_GE(burstBytes - late, kAllowance - kPacketBytes);
  EXPECT_LE(burstBytes - late, kAllowance + kPacketBytes);
  EXPECT_EQ(feed(gate, 100, burstUsec + kPacketUsec, kPacketUsec), 0u);

  // One arrival holding the whole burst keeps its newest part.
  gate.reset();
  EXPECT_EQ(gate.lateBytes(burstBytes, 0), burstBytes - kAllowance);
}

// A skip asked for takes the next bytes that arrive, across packets, and then stops.
TEST(BacklogGateTest, ASkipTakesTheNextArrivalsOnly) {
  BacklogGate gate(kBytesPerSecond, kFrameBytes);
  gate.setAllowance(kAllowance);
  gate.skip(kPacketBytes + kPacketBytes / 2 + 3);
  EXPECT_EQ(gate.lateBytes(kPacketBytes, 0), kPacketBytes);
  EXPECT_EQ(gate.lateBytes(kPacketBytes, kPacketUsec), kPacketBytes / 2);
  EXPECT_EQ(feed(gate, 10, 2 * kPacketUsec, kPacketUsec), 0u);
}

}  // namespace
}  // namespace quorrel::linux_backend
