#include "audio/audio_bridge.h"

#include <gtest/gtest.h>

#include "services/diagnostic_log.h"
#include "support/sim_fixture.h"

namespace quorrel {
namespace {

using platform::AudioStatus;
using sim::SimAudioStep;

class AudioBridgeTest : public ::testing::Test {
 protected:
  OutputAudioDevice typeC() {
    const auto id = fixture.sim.audio.addDevice(sim::SimAudioDeviceEntry::typeCMonitor());
    return OutputAudioDevice{id, "AppleUSBAudioEngine:JRY:TYPE C:1", "TYPE C", false, true, false};
  }
  TapBuildResult build() { return bridge.buildTap(device, state, "com.tovarek.quorrel"); }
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
  AudioBridge bridge{fixture.sim.audio};
  std::shared_ptr<TapDSPState> state = std::make_shared<TapDSPState>();
  OutputAudioDevice device = typeC();
};

TEST_F(AudioBridgeTest, SuccessfulBuildLogsEveryStepAndDescribesTheObjects) {
  fixture.sim.audio.setOwnProcessObject(83);
  ASSERT_EQ(build(), TapBuildResult::success());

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
  ASSERT_EQ(build(), TapBuildResult::success());
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0], "buildTap for \"TYPE C\" uid=AppleUSBAudioEngine:JRY:TYPE C:1 myProcObj=[]");
  EXPECT_EQ(messages[5], "Updated tap exclusion with own ProcessObjectID=91 -> err=0");
  EXPECT_EQ(fixture.sim.audio.lastTapDescription()->processes, std::vector<platform::AudioObjectID>{91});

  // A failed update is only logged; the bridge keeps running.
  bridge.teardownBridge();
  fixture.sim.audio.setOwnProcessObject(0);
  fixture.sim.audio.setStepStatus(SimAudioStep::setTapDescription, -50);
  log.clear();
  EXPECT_EQ(build(), TapBuildResult::success());
  EXPECT_EQ(log.messages().back(), "Updated tap exclusion with own ProcessObjectID=91 -> err=-50");
  EXPECT_EQ(fixture.sim.audio.runningDeviceCount(), 1u);
}

TEST_F(AudioBridgeTest, PermissionDeniedCreatesNothing) {
  fixture.sim.audio.denyTapPermission();
  EXPECT_EQ(build(), TapBuildResult::needsPermission());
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
    EXPECT_EQ(build(), TapBuildResult::failure(c.message));
    expectEmpty();
    fixture.sim.audio.setStepStatus(c.step, 0);
  }
  fixture.sim.audio.setIOProcReturnsNoHandle(true);
  EXPECT_EQ(build(), TapBuildResult::failure("IOProc error (0)"));
  expectEmpty();
}

TEST_F(AudioBridgeTest, EachBuildUsesANewAggregateUID) {
  ASSERT_EQ(build(), TapBuildResult::success());
  const auto first = fixture.sim.audio.lastAggregateDescription()->uid;
  bridge.teardownBridge();
  ASSERT_EQ(build(), TapBuildResult::success());
  EXPECT_NE(fixture.sim.audio.lastAggregateDescription()->uid, first);
}

TEST_F(AudioBridgeTest, TeardownGoesInOrderAndASecondOneCallsNothing) {
  ASSERT_EQ(build(), TapBuildResult::success());
  fixture.sim.audio.clearBridgeCalls();
  bridge.teardownBridge();
  EXPECT_EQ(fixture.sim.audio.bridgeCalls(),
            (std::vector<std::string>{"stopDevice", "destroyIOProc", "destroyAggregateDevice", "destroyProcessTap"}));
  expectEmpty();
  fixture.sim.audio.clearBridgeCalls();
  bridge.teardownBridge();
  EXPECT_TRUE(fixture.sim.audio.bridgeCalls().empty());
}

}  // namespace
}  // namespace quorrel
