#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "platform/linux/audio/pulse_client.h"
#include "platform/support/pulse_daemon.h"
#include "platform/support/pulse_test_clients.h"
#include "support/wait_until.h"

namespace quorrel::linux_backend {
namespace {

constexpr double kConnectTimeout = 10.0;
constexpr float kToneAmplitude = 0.5f;
constexpr const char* kTapArguments =
    "sink_name=com.tovarek.quorrel.tap.test rate=48000 channels=2 format=float32le "
    "sink_properties=\"device.description='Quorrel Volume Tap'\"";

template <class Predicate>
bool eventually(Predicate predicate, double seconds = 5.0) {
  return test_support::waitUntil(predicate, std::chrono::duration<double>(seconds), std::chrono::milliseconds(20));
}

// A plain gain, standing in for the bridge's render routine.
struct Gain {
  std::atomic<float> value{1.0f};
  static void render(void* context, const float* in, float* out, std::size_t frames, std::uint32_t channels) noexcept {
    const float g = static_cast<Gain*>(context)->value.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < frames * channels; ++i) out[i] = in[i] * g;
  }
};

class PulseClientTest : public ::testing::Test {
 protected:
  PulseClientTest() {
    daemon.addNullSink("typec", "TYPE C");
    daemon.addNullSink("second", "Second");
    daemon.setDefaultSink("typec");
  }
  std::optional<PulseSink> sink(const std::string& name) {
    for (auto& s : client.sinks())
      if (s.name == name) return s;
    return std::nullopt;
  }
  // How far the level of the target's worst 100 ms window is from `expected`.
  double levelError(double expected, double seconds) {
    const auto samples = test_support::recordSource(daemon.serverAddress(), "typec.monitor", seconds);
    return samples ? test_support::worstWindowError(test_support::windowRms(*samples), expected) : HUGE_VAL;
  }
  std::optional<std::uint32_t> sinkOfOtherClient() {
    const auto own = client.ownClientIndex();
    for (auto& input : client.sinkInputs())
      if (input.client != own) return input.sink;
    return std::nullopt;
  }
  test_support::PulseDaemon daemon;
  std::atomic<int> sinkEvents{0};
  std::atomic<int> defaultEvents{0};
  std::atomic<int> connections{0};
  std::atomic<int> disconnections{0};
  PulseClient client{daemon.serverAddress(),
                     {[this] { ++sinkEvents; }, [this] { ++defaultEvents; },
                      [this](bool up) { ++(up ? connections : disconnections); }}};
};

TEST_F(PulseClientTest, ASinksOwnVolumeAndMuteAreReadAndSetThroughTheServer) {
  ASSERT_TRUE(client.waitForConnection(kConnectTimeout));
  const std::uint32_t index = sink("typec")->index;
  const std::optional<PulseSinkVolume> start = client.sinkVolume(index);
  ASSERT_TRUE(start);
  EXPECT_FALSE(start->muted);
  for (const PulseSinkVolume wanted : {PulseSinkVolume{0.3, true}, PulseSinkVolume{0.8125, false}}) {
    ASSERT_EQ(client.setSinkVolume(index, wanted), 0);
    const std::optional<PulseSinkVolume> read = client.sinkVolume(index);
    ASSERT_TRUE(read);
    EXPECT_NEAR(read->level, wanted.level, 1e-4);
    EXPECT_EQ(read->muted, wanted.muted);
  }
  // An unknown sink is refused, never reported as set.
  EXPECT_FALSE(client.sinkVolume(9999));
  EXPECT_NE(client.setSinkVolume(9999, PulseSinkVolume{0.5, false}), 0);
}

TEST_F(PulseClientTest, ListsSinksWithTheirFlagsAndTheDefault) {
  ASSERT_TRUE(client.waitForConnection(kConnectTimeout));
  auto typec = sink("typec");
  ASSERT_TRUE(typec);
  EXPECT_EQ(typec->description, "TYPE C");
  EXPECT_FALSE(typec->hasHardwareVolume);
  EXPECT_FALSE(typec->isHardware);
  EXPECT_EQ(typec->monitorSource, "typec.monitor");
  EXPECT_EQ(client.defaultSinkName(), "typec");
  EXPECT_EQ(client.setDefaultSink("second"), 0);
  EXPECT_EQ(client.defaultSinkName(), "second");
  EXPECT_TRUE(eventually([&] { return defaultEvents > 0; }));
  EXPECT_NE(client.setDefaultSink("no-such-sink"), 0);
}

TEST_F(PulseClientTest, OwnNullSinkComesAndGoesWithNotifications) {
  ASSERT_TRUE(client.waitForConnection(kConnectTimeout));
  const int before = sinkEvents;
  auto module = client.loadModule("module-null-sink", kTapArguments);
  ASSERT_TRUE(module);
  auto tap = sink("com.tovarek.quorrel.tap.test");
  ASSERT_TRUE(tap);
  EXPECT_EQ(tap->description, "Quorrel Volume Tap");
  EXPECT_TRUE(eventually([&] { return sinkEvents > before; }));
  EXPECT_EQ(client.unloadModule(*module), 0);
  EXPECT_FALSE(sink("com.tovarek.quorrel.tap.test"));
}

// A sink that only starts, sleeps or changes volume is the same sink to the callers; a new sink
// is news. The client reads a changed sink before it answers a later list, so once a list
// is back, every event before it has been reported.
TEST_F(PulseClientTest, SinkChangesReportOnlyWhatTheListShows) {
  ASSERT_TRUE(client.waitForConnection(kConnectTimeout));
  const auto suspendAndWake = [&] {
    for (const char* suspended : {"1", "0"}) daemon.pactl({"suspend-sink", "typec", suspended});
  };
  // The first change of a sink the client has not read yet is reported.
  suspendAndWake();
  ASSERT_TRUE(sink("typec"));
  const int before = sinkEvents;
  suspendAndWake();
  suspendAndWake();
  daemon.pactl({"set-sink-volume", "typec", "50%"});
  ASSERT_TRUE(sink("typec"));
  EXPECT_EQ(sinkEvents, before);
  daemon.addNullSink("third", "Third");
  EXPECT_TRUE(eventually([&] { return sinkEvents > before; }));
}

TEST_F(PulseClientTest, MonitorPlaybackCarriesOtherStreamsAtTheGainAndMovesThemBack) {
  ASSERT_TRUE(client.waitForConnection(kConnectTimeout));
  auto module = client.loadModule("module-null-sink", kTapArguments);
  ASSERT_TRUE(module);
  const auto tap = *sink("com.tovarek.quorrel.tap.test");
  const auto typec = *sink("typec");
  test_support::TonePlayer tone(daemon.serverAddress(), kToneAmplitude);
  ASSERT_TRUE(eventually([&] { return sinkOfOtherClient().has_value(); }));
  Gain gain;
  gain.value = 0.49f;
  ASSERT_EQ(client.startMonitorPlayback(tap.name, "typec", true, &Gain::render, &gain), 0);
  EXPECT_TRUE(client.isMonitorPlaybackRunning());
  // Every other stream on the target onto the tap, and each new one as it appears there.
  client.routeStreams(StreamRouting{tap.name, "typec", true});
  for (auto& input : client.sinkInputs()) {
    if (input.client != client.ownClientIndex()) {
      EXPECT_EQ(client.moveSinkInput(input.index, tap.name), 0);
    }
  }
  EXPECT_EQ(sinkOfOtherClient(), tap.index);
  auto late = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude, "typec");
  EXPECT_TRUE(eventually([&] {
    int onTap = 0;
    for (auto& input : client.sinkInputs()) onTap += input.sink == tap.index;
    return onTap == 2;
  }));
  late.reset();

  const double expected = kToneAmplitude / std::sqrt(2.0);
  EXPECT_LT(levelError(expected * 0.49, 0.4), 0.02);
  gain.value = 0.0f;
  EXPECT_LT(levelError(0.0, 0.3), 1e-3);

  // Teardown: our streams stop, the other streams go back to the target, the tap goes.
  client.stopMonitorPlayback();
  client.routeStreams(std::nullopt);
  for (auto& input : client.sinkInputs()) {
    if (input.sink == tap.index) {
      EXPECT_EQ(client.moveSinkInput(input.index, "typec"), 0);
    }
  }
  EXPECT_EQ(client.unloadModule(*module), 0);
  EXPECT_EQ(sinkOfOtherClient(), typec.index);
  EXPECT_LT(levelError(expected, 0.3), 0.03);
}

TEST_F(PulseClientTest, ReconnectsWhenTheServerReturns) {
  ASSERT_TRUE(client.waitForConnection(kConnectTimeout));
  ASSERT_TRUE(client.loadModule("module-null-sink", kTapArguments));
  ASSERT_EQ(client.startMonitorPlayback("com.tovarek.quorrel.tap.test", "typec", false,
                                        [](void*, const float*, float* out, std::size_t frames, std::uint32_t ch) noexcept {
                                          std::fill(out, out + frames * ch, 0.0f);
                                        },
                                        nullptr),
            0);
  daemon.kill();
  EXPECT_TRUE(eventually([&] { return disconnections > 0; }));
  EXPECT_TRUE(client.sinks().empty());
  EXPECT_FALSE(client.isMonitorPlaybackRunning());
  EXPECT_NE(client.setDefaultSink("typec"), 0);
  daemon.start();
  daemon.addNullSink("typec", "TYPE C");
  EXPECT_TRUE(eventually([&] { return client.isConnected() && sink("typec").has_value(); }, 10.0));
  EXPECT_EQ(connections.load(), 2);
}

}  // namespace
}  // namespace quorrel::linux_backend
