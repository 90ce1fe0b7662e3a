#include "platform/mac/mac_audio_carrier.h"

#include <gtest/gtest.h>

#include <atomic>

#include "audio/output_audio_device.h"
#include "audio/tap_bridge_render.h"
#include "services/diagnostic_log.h"
#include "support/sim_fixture.h"

namespace quorrel {
namespace {

using platform::AudioStatus;
using platform::BridgeStart;
using sim::SimAudioStep;

class AudioBridgeTest : public ::testing::Test {
 protected:
  AudioBridgeTest() {
    bridge.setLog([](const std::string& line) { diagnosticLog(line); });
  }
  OutputAudioDevice typeC() {
    (void)fixture.sim.audio.addDevice(sim::SimAudioDeviceEntry::typeCMonitor());
    return OutputAudioDevice{"AppleUSBAudioEngine:JRY:TYPE C:1", "TYPE C", false, true, false};
  }
  BridgeStart build() {
    return bridge.startBridge({device.uid, device.name}, {"com.tovarek.quorrel", true},
                              std::make_shared<TapBridgeRender>(state));
  }
  void expectEmpty() {
    EXPECT_EQ(bridge.tapID(), 0u);
    EXPECT_EQ(bridge.aggregateDeviceID(), 0u);
    EXPECT_FALSE(bridge.ioProcID());
    EXPECT_EQ(fixture.sim.audio.tapCount(), 0u);
    EXPECT_EQ(fixture.sim.audio.aggregateDeviceCount(), 0u);
    EXPECT_EQ(fixture.sim.audio.ioProcCount(), 0u);
  }

  test_support::SimFixture fixture;
  DiagnosticLogCapture log;
  mac::MacAudioCarrier bridge{fixture.sim.audio};
  std::shared_ptr<TapDSPState> state = std::make_shared<TapDSPState>();
  OutputAudioDevice device = typeC();
};

TEST_F(AudioBridgeTest, SuccessfulBuildLogsEveryStepAndDescribesTheObjects) {
  fixture.sim.audio.setOwnProcessObject(83);
  ASSERT_EQ(build(), BridgeStart::started());

  const auto tap = fixture.sim.audio.lastTapDescription();
  ASSERT_TRUE(tap);
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0], "buildTap for \"TYPE C\" uid=AppleUSBAudioEngine:JRY:TYPE C:1 myProcObj=[83]");
  EXPECT_EQ(messages[1], "AudioHardwareCreateProcessTap -> err=0 tapID=" + std::to_string(bridge.tapID()) +
                             " uuid=" + tap->uuid);
  EXPECT_EQ(messages[2], "AudioHardwareCreateAggregateDevice -> err=0 aggID=" + std::to_string(bridge.aggregateDeviceID()));
  EXPECT_EQ(messages[3], "AudioDeviceCreateIOProcIDWithBlock -> err=0");
  EXPECT_EQ(messages[4], "AudioDeviceStart -> err=0");

  EXPECT_EQ(tap->processes, std::vector<platform::AudioObjectID>{83});
  EXPECT_TRUE(tap->isExclusive);
  EXPECT_EQ(tap->name, "Quorrel Volume Tap");
  EXPECT_EQ(tap->muteBehavior, platform::TapMuteBehavior::mutedWhenTapped);
  const auto aggregate = fixture.sim.audio.lastAggregateDescription();
  ASSERT_TRUE(aggregate);
  EXPECT_EQ(aggregate->name, "Quorrel Audio Engine");
  EXPECT_EQ(aggregate->uid.rfind("com.tovarek.quorrel.agg.", 0), 0u);
  EXPECT_EQ(aggregate->mainSubDeviceUID, device.uid);
  EXPECT_EQ(aggregate->clockDeviceUID, device.uid);
  EXPECT_EQ(aggregate->subDeviceUIDs, std::vector<std::string>{device.uid});
  ASSERT_EQ(aggregate->taps.size(), 1u);
  EXPECT_EQ(aggregate->taps[0].uid, tap->uuid);
  EXPECT_TRUE(aggregate->taps[0].drift);
  EXPECT_EQ(fixture.sim.audio.runningDeviceCount(), 1u);
  // Known own process object: no late exclusion.
  EXPECT_EQ(fixture.sim.audio.bridgeCalls(),
            (std::vector<std::string>{"createProcessTap", "createAggregateDevice", "createIOProc", "startDevice"}));
}

TEST_F(AudioBridgeTest, OwnProcessObjectThatAppearsLateIsExcludedAfterStart) {
  fixture.sim.audio.setOwnProcessObjectOnStart(91);
  ASSERT_EQ(build(), BridgeStart::started());
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0], "buildTap for \"TYPE C\" uid=AppleUSBAudioEngine:JRY:TYPE C:1 myProcObj=[]");
  EXPECT_EQ(messages[5], "Updated tap exclusion with own ProcessObjectID=91 -> err=0");
  EXPECT_EQ(fixture.sim.audio.lastTapDescription()->processes, std::vector<platform::AudioObjectID>{91});

  // A failed update is only logged; the bridge keeps running.
  bridge.stopBridge();
  fixture.sim.audio.setOwnProcessObject(0);
  fixture.sim.audio.setStepStatus(SimAudioStep::setTapDescription, -50);
  log.clear();
  EXPECT_EQ(build(), BridgeStart::started());
  EXPECT_EQ(log.messages().back(), "Updated tap exclusion with own ProcessObjectID=91 -> err=-50");
  EXPECT_EQ(fixture.sim.audio.runningDeviceCount(), 1u);
}

TEST_F(AudioBridgeTest, PermissionDeniedCreatesNothing) {
  fixture.sim.audio.denyTapPermission();
  EXPECT_EQ(build(), BridgeStart::needsPermission());
  expectEmpty();
  EXPECT_EQ(fixture.sim.audio.bridgeCalls(), std::vector<std::string>{"createProcessTap"});
}

TEST_F(AudioBridgeTest, LaterFailuresTearDownAndReportTheStatus) {
  struct Case {
    SimAudioStep step;
    AudioStatus status;
    std::string message;
  };
  const Case cases[] = {{SimAudioStep::createAggregateDevice, -50, "Aggregate error (-50)"},
                        {SimAudioStep::createIOProc, 1852797029, "IOProc error (1852797029)"},
                        {SimAudioStep::startDevice, -10875, "Start error (-10875)"}};
  for (const auto& c : cases) {
    fixture.sim.audio.setStepStatus(c.step, c.status);
    EXPECT_EQ(build(), BridgeStart::failed(c.message));
    expectEmpty();
    fixture.sim.audio.setStepStatus(c.step, 0);
  }
  fixture.sim.audio.setIOProcReturnsNoHandle(true);
  EXPECT_EQ(build(), BridgeStart::failed("IOProc error (0)"));
  expectEmpty();
}

TEST_F(AudioBridgeTest, EachBuildUsesANewAggregateUID) {
  ASSERT_EQ(build(), BridgeStart::started());
  const auto first = fixture.sim.audio.lastAggregateDescription()->uid;
  bridge.stopBridge();
  ASSERT_EQ(build(), BridgeStart::started());
  EXPECT_NE(fixture.sim.audio.lastAggregateDescription()->uid, first);
}

TEST_F(AudioBridgeTest, TeardownGoesInOrderAndASecondOneCallsNothing) {
  ASSERT_EQ(build(), BridgeStart::started());
  fixture.sim.audio.clearBridgeCalls();
  bridge.stopBridge();
  EXPECT_EQ(fixture.sim.audio.bridgeCalls(),
            (std::vector<std::string>{"stopDevice", "destroyIOProc", "destroyAggregateDevice", "destroyProcessTap"}));
  expectEmpty();
  fixture.sim.audio.clearBridgeCalls();
  bridge.stopBridge();
  EXPECT_TRUE(fixture.sim.audio.bridgeCalls().empty());
}

// A render that takes interleaved frames only: it halves its input, or writes 2.0 on an idle
// cycle, and counts its calls.
class HalvingRender : public platform::BridgeRender {
 public:
  void renderFrames(const float* input, float* output, std::size_t frames, std::uint32_t channels) noexcept override {
    calls.fetch_add(1);
    for (std::size_t i = 0; i < frames * channels; ++i) output[i] = input ? input[i] * 0.5f : 2.0f;
  }
  std::atomic<int> calls{0};
};

// Such a render gets the one interleaved buffer of each side; in any other layout the output is
// silence and the render is not called.
TEST_F(AudioBridgeTest, AnInterleavedRenderGetsTheOneBufferLayoutAndSilenceElsewhere) {
  fixture.sim.audio.setInputSignal([](std::int64_t, std::uint32_t channel) { return channel == 0 ? 0.5f : -0.25f; });
  auto render = std::make_shared<HalvingRender>();
  ASSERT_EQ(bridge.startBridge({device.uid, device.name}, {"com.tovarek.quorrel", true}, render), BridgeStart::started());
  fixture.dispatch.advance(0.1);
  ASSERT_GT(render->calls.load(), 0);
  auto output = fixture.sim.audio.lastOutput();
  ASSERT_EQ(output.size(), 1u);
  ASSERT_FALSE(output[0].empty());
  for (std::size_t i = 0; i < output[0].size(); ++i) ASSERT_EQ(output[0][i], i % 2 == 0 ? 0.25f : -0.125f) << i;
  bridge.stopBridge();

  sim::SimIOFormat mono;
  mono.outputBuffers = {1, 1};
  fixture.sim.audio.setIOFormat(mono);
  const int before = render->calls.load();
  ASSERT_EQ(bridge.startBridge({device.uid, device.name}, {"com.tovarek.quorrel", true}, render), BridgeStart::started());
  fixture.dispatch.advance(0.1);
  EXPECT_EQ(render->calls.load(), before);
  output = fixture.sim.audio.lastOutput();
  ASSERT_EQ(output.size(), 2u);
  for (const auto& buffer : output) {
    ASSERT_FALSE(buffer.empty());
    for (float sample : buffer) ASSERT_EQ(sample, 0.0f);
  }
}

}  // namespace
}  // namespace quorrel
