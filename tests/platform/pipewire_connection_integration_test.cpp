// The PipeWire carrier on a PipeWire session that has no pulse service at all: PipeWire and its
// session manager (WirePlumber) only, players of PipeWire's own protocol.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/audio/pipewire_connection.h"
#include "platform/support/child_process.h"
#include "platform/support/pipewire_test_clients.h"
#include "platform/support/pulse_daemon.h"
#include "platform/support/pulse_test_clients.h"
#include "support/wait_until.h"

namespace quorrel::linux_backend {
namespace {

using namespace std::chrono_literals;
using test_support::PipewireTonePlayer;

constexpr auto kConnectTimeout = 10s;
constexpr auto kSettleTimeout = 10s;
constexpr float kToneAmplitude = 0.8f;
constexpr double kMeasureSeconds = 0.4;
constexpr double kRmsTolerance = 0.02;
constexpr const char* kTap = "com.tovarek.quorrel.tap.test";
constexpr const char* kMusic = "music-player";
constexpr const char* kCall = "voice-call";
constexpr const char* kTargetObject = "target.object";
// How the session manager names what it remembers of a playback stream (of the players' role).
constexpr const char* kPlaybackStateKey = "Output/Audio:media.role:Music";
// A remembered target that names the tap, as the session manager writes it.
constexpr const char* kStoredTapTarget = ":target=com.tovarek.quorrel.tap.test";

// Scales the tap's sound by the gain its context points to.
void scaled(void* context, const float* input, float* output, std::size_t frames, std::uint32_t channels) noexcept {
  const float gain = static_cast<const std::atomic<float>*>(context)->load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < frames * channels; ++i) output[i] = input[i] * gain;
}

double toneRms(float amplitude) { return amplitude / std::sqrt(2.0); }

class PipewireConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    daemon.addNullSink("typec", "TYPE C");
    daemon.addNullSink("speakers", "Speakers");
    daemon.setDefaultSink("typec");
    carrier = std::make_unique<PipewireConnection>(daemon.pipewireRemote(), PipewireConnection::Events{});
    ASSERT_TRUE(carrier->waitForConnection(10.0));
    ASSERT_TRUE(eventually([&] { return carrier->defaultOutput() == "typec"; }));
    graph = std::make_unique<test_support::PipewireGraphView>(daemon.pipewireRemote());
    // The session manager picks only a sink it has set up as the default.
    ASSERT_TRUE(eventually([&] { return graph->sinkHasPorts("typec") && graph->sinkHasPorts("speakers"); }));
  }

  template <class Condition>
  bool eventually(Condition condition, std::chrono::duration<double> timeout = kSettleTimeout) {
    return test_support::waitUntil(condition, timeout);
  }

  PipewireBridgeRequest bridgeTo(const std::string& target, bool keepCallsDirect = true) {
    PipewireBridgeRequest request;
    request.tapName = kTap;
    request.tapDescription = "Quorrel tap";
    request.target = target;
    request.keepCallsDirect = keepCallsDirect;
    request.render = &scaled;
    request.renderContext = &gain;
    return request;
  }

  // The level each window of the sink's output had.
  double worstLevelError(const std::string& sink, double expected) {
    const auto samples = test_support::recordPipewireSink(daemon.pipewireRemote(), sink, kMeasureSeconds);
    if (!samples) return INFINITY;
    return test_support::worstWindowError(test_support::windowRms(*samples), expected);
  }

  using Sinks = std::vector<std::string>;

  test_support::PulseDaemon daemon{test_support::SoundServerKind::pipewireOnly};
  std::unique_ptr<PipewireConnection> carrier;
  std::unique_ptr<test_support::PipewireGraphView> graph;
  std::atomic<float> gain{0.5f};
};

TEST_F(PipewireConnectionTest, ListsTheOutputsAndSetsTheDefaultAndTheVolume) {
  const auto outputs = carrier->outputs();
  ASSERT_EQ(outputs.size(), 2u);
  for (const auto& output : outputs) {
    EXPECT_FALSE(output.hasOwnVolume) << output.name;
    EXPECT_EQ(output.description, output.name == "typec" ? "TYPE C" : "Speakers");
  }

  EXPECT_TRUE(carrier->setDefaultOutput("speakers"));
  EXPECT_EQ(carrier->defaultOutput(), "speakers");
  EXPECT_FALSE(carrier->setDefaultOutput("no-such-sink"));
  EXPECT_EQ(carrier->defaultOutput(), "speakers");

  ASSERT_TRUE(eventually([&] { return carrier->volume("typec").has_value(); }));
  EXPECT_TRUE(carrier->setVolume("typec", {0.5, false}));
  EXPECT_NEAR(carrier->volume("typec")->level, 0.5, 1e-4);
  EXPECT_TRUE(carrier->setVolume("typec", {0.5, true}));
  EXPECT_TRUE(carrier->volume("typec")->muted);
  EXPECT_FALSE(carrier->setVolume("no-such-sink", {0.5, false}));
}

// Another program's stream goes through the tap and the render to the target, at the render's
// gain, on PipeWire's data thread in real time; stopping puts it back and leaves no tap, no
// chosen target and nothing the session manager remembers.
TEST_F(PipewireConnectionTest, BridgesAnotherProgramsStreamAndPutsItBack) {
  PipewireTonePlayer music(daemon.pipewireRemote(), kToneAmplitude, kMusic);
  ASSERT_TRUE(eventually([&] { return graph->sinksOfStreams(kMusic) == Sinks{"typec"}; }));
  ASSERT_TRUE(carrier->startBridge(bridgeTo("typec")));
  EXPECT_TRUE(carrier->isBridgeRunning());
  ASSERT_TRUE(eventually([&] { return graph->sinksOfStreams(kMusic) == Sinks{kTap}; }))
      << testing::PrintToString(graph->sinksOfStreams(kMusic));
  EXPECT_LT(worstLevelError("typec", toneRms(kToneAmplitude * 0.5f)), kRmsTolerance);
  const auto policy = carrier->renderThreadPolicy();
  ASSERT_TRUE(policy.has_value());
  EXPECT_TRUE(*policy == SCHED_FIFO || *policy == SCHED_RR) << *policy;
  // The outputs a user picks from never list the tap.
  for (const auto& output : carrier->outputs()) EXPECT_NE(output.name, kTap);

  carrier->stopBridge();
  EXPECT_TRUE(eventually([&] { return graph->sinksOfStreams(kMusic) == Sinks{"typec"} && !graph->hasNode(kTap); }))
      << testing::PrintToString(graph->sinksOfStreams(kMusic));
  EXPECT_EQ(graph->streamMetadata(kMusic, kTargetObject), std::nullopt);
  EXPECT_LT(worstLevelError("typec", toneRms(kToneAmplitude)), kRmsTolerance);
  EXPECT_EQ(daemon.sessionManagerState().find(kStoredTapTarget), std::string::npos) << daemon.sessionManagerState();
}

TEST_F(PipewireConnectionTest, CallsStayDirectUnlessAskedOtherwise) {
  PipewireTonePlayer music(daemon.pipewireRemote(), kToneAmplitude, kMusic);
  PipewireTonePlayer call(daemon.pipewireRemote(), kToneAmplitude, kCall, "Communication");
  ASSERT_TRUE(eventually([&] { return graph->sinksOfStreams(kCall) == Sinks{"typec"}; }));
  ASSERT_TRUE(carrier->startBridge(bridgeTo("typec")));
  ASSERT_TRUE(eventually([&] { return graph->sinksOfStreams(kMusic) == Sinks{kTap}; }));
  EXPECT_EQ(graph->sinksOfStreams(kCall), Sinks{"typec"});
  carrier->stopBridge();

  ASSERT_TRUE(carrier->startBridge(bridgeTo("typec", false)));
  EXPECT_TRUE(eventually([&] {
    return graph->sinksOfStreams(kMusic) == Sinks{kTap} && graph->sinksOfStreams(kCall) == Sinks{kTap};
  })) << testing::PrintToString(graph->sinksOfStreams(kCall));
}

// A stream on another output than the target is not the bridge's.
TEST_F(PipewireConnectionTest, AStreamOnAnotherOutputStaysThere) {
  daemon.setDefaultSink("speakers");
  ASSERT_TRUE(eventually([&] { return carrier->defaultOutput() == "speakers"; }));
  PipewireTonePlayer music(daemon.pipewireRemote(), kToneAmplitude, kMusic);
  ASSERT_TRUE(eventually([&] { return graph->sinksOfStreams(kMusic) == Sinks{"speakers"}; }));
  ASSERT_TRUE(carrier->startBridge(bridgeTo("typec")));
  PipewireTonePlayer other(daemon.pipewireRemote(), kToneAmplitude, kCall);
  ASSERT_TRUE(eventually([&] { return graph->sinksOfStreams(kCall) == Sinks{"speakers"}; }));
  EXPECT_EQ(graph->sinksOfStreams(kMusic), Sinks{"speakers"});
}

// The tap is a node of the carrier's own connection: a run killed while it bridges leaves the
// streams on the real output within two seconds, and nothing that sends a new stream of the same
// program to the dead tap.
TEST_F(PipewireConnectionTest, AKilledRunLeavesTheStreamsOnTheRealOutputWithinTwoSeconds) {
  constexpr auto kRecovery = 2s;
  auto music = std::make_unique<PipewireTonePlayer>(daemon.pipewireRemote(), kToneAmplitude, kMusic);
  test_support::ChildProcess::Options run;
  run.argv = {QUORREL_PIPEWIRE_BRIDGE_OWNER, daemon.pipewireRemote(), kTap};
  test_support::ChildProcess owner(run);
  ASSERT_TRUE(eventually([&] { return graph->sinksOfStreams(kMusic) == Sinks{kTap}; }))
      << testing::PrintToString(graph->sinksOfStreams(kMusic));
  // A volume the user sets makes the session manager write what it remembers of the program,
  // its target included if it had stored one.
  ASSERT_TRUE(graph->setStreamVolume(kMusic, 0.9f));
  ASSERT_TRUE(eventually([&] { return daemon.sessionManagerState().find(kPlaybackStateKey) != std::string::npos; }))
      << daemon.sessionManagerState();
  EXPECT_EQ(daemon.sessionManagerState().find(kStoredTapTarget), std::string::npos) << daemon.sessionManagerState();
  owner.kill();
  EXPECT_TRUE(eventually([&] { return graph->sinksOfStreams(kMusic) == Sinks{"typec"} && !graph->hasNode(kTap); },
                         kRecovery))
      << testing::PrintToString(graph->sinksOfStreams(kMusic));
  music = std::make_unique<PipewireTonePlayer>(daemon.pipewireRemote(), kToneAmplitude, kMusic);
  EXPECT_TRUE(eventually([&] { return graph->sinksOfStreams(kMusic) == Sinks{"typec"}; }, kRecovery))
      << testing::PrintToString(graph->sinksOfStreams(kMusic));
  EXPECT_EQ(daemon.sessionManagerState().find(kStoredTapTarget), std::string::npos) << daemon.sessionManagerState();
}

TEST_F(PipewireConnectionTest, AServerRestartEndsTheBridgeAndTheCarrierReconnects) {
  ASSERT_TRUE(carrier->startBridge(bridgeTo("typec")));
  daemon.kill();
  EXPECT_TRUE(eventually([&] { return !carrier->isConnected() && !carrier->isBridgeRunning(); }));
  daemon.start();
  daemon.addNullSink("typec", "TYPE C");
  daemon.setDefaultSink("typec");
  ASSERT_TRUE(carrier->waitForConnection(10.0));
  ASSERT_TRUE(eventually([&] { return carrier->defaultOutput() == "typec"; }));
  PipewireTonePlayer music(daemon.pipewireRemote(), kToneAmplitude, kMusic);
  ASSERT_TRUE(carrier->startBridge(bridgeTo("typec")));
  graph = std::make_unique<test_support::PipewireGraphView>(daemon.pipewireRemote());
  EXPECT_TRUE(eventually([&] { return graph->sinksOfStreams(kMusic) == Sinks{kTap}; }));
  EXPECT_LT(worstLevelError("typec", toneRms(kToneAmplitude * 0.5f)), kRmsTolerance);
}

}  // namespace
}  // namespace quorrel::linux_backend
