#include "audio/audio_tap_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "base/thread_dispatch.h"
#include "services/diagnostic_log.h"
#include "support/recording_level_indicator.h"
#include "support/sim_fixture.h"
#include "support/wait_until.h"

namespace quorrel {
namespace {

using sim::SimAudioDeviceEntry;

class FakeExternalDisplays : public ExternalDisplayList {
 public:
  std::vector<std::uint32_t> externalDisplayIDs() const override { return ids; }
  std::vector<std::uint32_t> ids;
};

class AudioTapControllerTest : public ::testing::Test {
 protected:
  sim::SimAudioHardware& audio() { return fixture.sim.audio; }
  sim::SimSettingsStore& settings() { return fixture.sim.settings; }

  // The 5K iMac's "TYPE C" board as default output beside the built-in speakers.
  void plugTypeCAsDefault() {
    speakers = audio().addDevice(SimAudioDeviceEntry::builtInSpeakers());
    typeC = audio().addDevice(SimAudioDeviceEntry::typeCMonitor());
    audio().setDefaultOutput(typeC);
  }
  std::shared_ptr<AudioTapController> make() {
    auto controller = AudioTapController::create(
        {fixture.sim.audioCarrier, settings(), fixture.dispatch, routingBox, indicator, displays, "com.tovarek.quorrel"});
    fixture.dispatch.runUntilIdle();
    return controller;
  }
  std::shared_ptr<AudioTapController> makeActive() {
    plugTypeCAsDefault();
    auto controller = make();
    EXPECT_EQ(controller->status(), AudioTapStatus::activeDriverless("TYPE C"));
    return controller;
  }
  std::size_t tapBuilds() {
    std::size_t n = 0;
    for (const auto& call : audio().bridgeCalls()) n += call == "createProcessTap";
    return n;
  }
  std::optional<double> storedVolume() { return settings().doubleValue(kAudioVolumeKey); }

  test_support::SimFixture fixture;
  DiagnosticLogCapture log;
  AtomicRoutingBox routingBox;
  test_support::RecordingLevelIndicator indicator;
  FakeExternalDisplays displays;
  platform::AudioObjectID speakers = 0;
  platform::AudioObjectID typeC = 0;
};

TEST_F(AudioTapControllerTest, FirstLaunchUsesDefaultsAndLogsTheGain) {
  auto controller = make();
  EXPECT_EQ(controller->volume(), 0.7);
  EXPECT_FALSE(controller->boostEnabled());
  EXPECT_TRUE(controller->isEnabled());
  EXPECT_EQ(controller->dspState().targetGain.load(), 0.49f);
  const auto messages = log.messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "=== Quorrel AudioTapController Init ===");
  EXPECT_EQ(messages[1], "updateDSPGain -> 0.490 (vol=0.70)");
  EXPECT_EQ(messages[2], "Devices refreshed: count=0, default=\"nil\" (nativeVol=true)");
  // Reading the settings wrote none of them.
  EXPECT_EQ(settings().writeCount(), 0);
}

TEST_F(AudioTapControllerTest, StoredSettingsAreClampedAndTypeChecked) {
  struct Case {
    platform::SettingValue volume;
    double expected;
  };
  const Case cases[] = {{2.0, 1.5}, {-1.0, 0.0}, {1.2, 1.2}, {"loud", 0.7}};
  for (const auto& c : cases) {
    settings().setValue(kAudioVolumeKey, c.volume);
    settings().setValue(kAudioEnabledKey, "yes");
    EXPECT_EQ(make()->volume(), c.expected);
  }
  settings().setValue(kAudioEnabledKey, false);
  settings().setValue(kAudioBoostKey, true);
  auto controller = make();
  EXPECT_FALSE(controller->isEnabled());
  EXPECT_TRUE(controller->boostEnabled());

  // The boost flag is read as a boolean reading: a stored number counts when it is not zero.
  struct BoostCase {
    platform::SettingValue stored;
    bool expected;
  };
  const BoostCase boosts[] = {{true, true}, {false, false}, {1.0, true}, {0.0, false}, {-2.5, true}, {"yes", false}};
  for (const auto& c : boosts) {
    settings().setValue(kAudioBoostKey, c.stored);
    EXPECT_EQ(make()->boostEnabled(), c.expected) << json::serialize(c.stored);
  }
}

TEST_F(AudioTapControllerTest, BoostAndSetVolumeClampToTheAllowedRange) {
  auto controller = make();
  controller->setVolume(1.4, false);
  EXPECT_EQ(storedVolume(), 1.0);
  controller->setBoostEnabled(true);
  controller->setVolume(1.4, false);
  EXPECT_EQ(storedVolume(), 1.4);
  controller->setVolume(1.3, false);
  controller->setBoostEnabled(false);
  EXPECT_EQ(controller->volume(), 1.0);
  EXPECT_EQ(storedVolume(), 1.0);
  EXPECT_EQ(settings().boolValue(kAudioBoostKey), false);
  EXPECT_EQ(controller->dspState().targetGain.load(), 1.0f);

  controller->setMuted(true);
  controller->setVolume(0.0005, false);
  EXPECT_TRUE(controller->isMuted());
  EXPECT_EQ(storedVolume(), 0.0005);
  EXPECT_EQ(controller->dspState().targetGain.load(), 0.0f);
}

TEST_F(AudioTapControllerTest, BridgeStartsForTheTypeCBoardAndTakesTheVolumeKeys) {
  auto controller = makeActive();
  EXPECT_TRUE(routingBox.read().isControllingVolume);
  EXPECT_TRUE(log.contains("Devices refreshed: count=2, default=\"TYPE C\" (nativeVol=false)"));
  EXPECT_EQ(audio().runningDeviceCount(), 1u);

  // The bridge's own aggregate device appearing refreshes the list but does not rebuild.
  fixture.dispatch.advance(1.0);
  EXPECT_EQ(controller->status(), AudioTapStatus::activeDriverless("TYPE C"));
  EXPECT_EQ(tapBuilds(), 1u);
  EXPECT_EQ(controller->outputDevices().size(), 2u);
}

TEST_F(AudioTapControllerTest, VolumeKeysStepMuteAndShowTheIndicator) {
  displays.ids = {7, 9};
  auto controller = makeActive();
  controller->setVolume(0.0625, false);

  EXPECT_TRUE(controller->handleVolumeKey(0, false, false));
  EXPECT_EQ(storedVolume(), 0.0);
  EXPECT_TRUE(controller->isMuted());
  ASSERT_EQ(indicator.calls.size(), 1u);
  EXPECT_EQ(indicator.calls[0].kind, HUDKind::mute);
  EXPECT_EQ(indicator.calls[0].value, 0.0);

  EXPECT_TRUE(controller->handleVolumeKey(1, false, false));
  EXPECT_EQ(storedVolume(), 0.0625);
  EXPECT_FALSE(controller->isMuted());
  ASSERT_EQ(indicator.calls.size(), 2u);
  EXPECT_EQ(indicator.calls[1].kind, HUDKind::volume);
  EXPECT_EQ(indicator.calls[1].subtitle, "TYPE C");
  EXPECT_EQ(indicator.calls[1].display, std::optional<std::uint32_t>(7));
  EXPECT_EQ(indicator.calls[1].value, 0.0625);

  controller->setVolume(0.5, false);
  EXPECT_TRUE(controller->handleVolumeKey(1, false, true));
  EXPECT_EQ(controller->volume(), 0.515625);

  EXPECT_TRUE(controller->handleVolumeKey(2, true, false));
  EXPECT_TRUE(controller->isMuted());
  EXPECT_EQ(indicator.calls.back().kind, HUDKind::mute);
  EXPECT_FALSE(controller->handleVolumeKey(2, false, false));
}

TEST_F(AudioTapControllerTest, KeysAreLeftToTheSystemForNativeVolume) {
  audio().setDefaultOutput(audio().addDevice(SimAudioDeviceEntry::builtInSpeakers()));
  auto controller = make();
  EXPECT_EQ(controller->status(), AudioTapStatus::idleNativeVolume());
  EXPECT_FALSE(controller->handleVolumeKey(1, false, false));
  EXPECT_EQ(controller->volume(), 0.7);
  EXPECT_TRUE(indicator.calls.empty());
  EXPECT_EQ(audio().tapCount(), 0u);
}

TEST_F(AudioTapControllerTest, IndicatorWithoutDefaultDeviceNamesTheIMac) {
  auto controller = make();
  controller->setVolume(0.3, true);
  ASSERT_EQ(indicator.calls.size(), 1u);
  EXPECT_EQ(indicator.calls[0].subtitle, "5K iMac Audio");
  EXPECT_EQ(indicator.calls[0].display, std::nullopt);
}

TEST_F(AudioTapControllerTest, DefaultOutputChangesMoveTheStatus) {
  auto controller = makeActive();
  audio().setDefaultOutput(speakers);
  fixture.dispatch.advance(1.0);
  EXPECT_EQ(controller->status(), AudioTapStatus::idleNativeVolume());
  EXPECT_EQ(audio().aggregateDeviceCount(), 0u);
  EXPECT_FALSE(routingBox.read().isControllingVolume);

  const auto bgm = audio().addDevice(SimAudioDeviceEntry::backgroundMusic());
  audio().setDefaultOutput(bgm);
  fixture.dispatch.advance(1.0);
  EXPECT_EQ(controller->status(), AudioTapStatus::backgroundMusicActive());

  audio().setDefaultOutput(typeC);
  fixture.dispatch.advance(1.0);
  EXPECT_EQ(controller->status(), AudioTapStatus::activeDriverless("TYPE C"));
  EXPECT_EQ(audio().aggregateDeviceCount(), 1u);
}

TEST_F(AudioTapControllerTest, DeviceListChangesRefreshAfterTheDelay) {
  auto controller = make();
  log.clear();
  audio().addDevice(SimAudioDeviceEntry::displayPortMonitor());
  fixture.dispatch.advance(0.3);
  EXPECT_TRUE(log.messages().empty());
  fixture.dispatch.advance(0.05);
  EXPECT_EQ(controller->outputDevices().size(), 1u);
}

TEST_F(AudioTapControllerTest, SelectingAStaleDeviceOnlyLogs) {
  auto controller = make();
  log.clear();
  controller->selectOutputDevice("Unplugged:1");
  fixture.dispatch.advance(1.0);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"selectOutputDevice(Unplugged:1) -> err=" +
                                                     std::to_string(sim::kSimBadObject)});
}

TEST_F(AudioTapControllerTest, MissingPermissionThenReconnectBuildsAgain) {
  plugTypeCAsDefault();
  audio().denyTapPermission();
  auto controller = make();
  EXPECT_EQ(controller->status(), AudioTapStatus::needsPermission());
  EXPECT_FALSE(routingBox.read().isControllingVolume);

  audio().setStepStatus(sim::SimAudioStep::createProcessTap, 0);
  controller->reconnect();
  fixture.dispatch.runUntilIdle();
  EXPECT_EQ(controller->status(), AudioTapStatus::activeDriverless("TYPE C"));
}

TEST_F(AudioTapControllerTest, BuildFailureShowsTheMessage) {
  plugTypeCAsDefault();
  audio().setStepStatus(sim::SimAudioStep::createAggregateDevice, -50);
  auto controller = make();
  EXPECT_EQ(controller->status(), AudioTapStatus::error("Aggregate error (-50)"));
  EXPECT_EQ(audio().tapCount(), 0u);
}

TEST_F(AudioTapControllerTest, DisablingWhileActiveIdlesAndReleasesTheKeysAtOnce) {
  auto controller = makeActive();
  controller->setEnabled(false);
  EXPECT_EQ(controller->status(), AudioTapStatus::idleNativeVolume());
  EXPECT_FALSE(routingBox.read().isControllingVolume);
  EXPECT_EQ(settings().boolValue(kAudioEnabledKey), false);
  fixture.dispatch.runUntilIdle();
  EXPECT_EQ(audio().aggregateDeviceCount(), 0u);
}

TEST_F(AudioTapControllerTest, BuildResultAfterALaterStopIsDropped) {
  plugTypeCAsDefault();
  auto controller = AudioTapController::create(
      {fixture.sim.audioCarrier, settings(), fixture.dispatch, routingBox, indicator, displays, "com.tovarek.quorrel"});
  // The user switches the bridge off in the moment it starts building.
  auto subscription = controller->status.subscribe([&](const AudioTapStatus& s) {
    if (s.is(AudioTapStatus::Kind::starting)) controller->setEnabled(false);
  });
  fixture.dispatch.runUntilIdle();
  EXPECT_TRUE(log.contains("Ignoring superseded build result for \"TYPE C\""));
  EXPECT_EQ(controller->status(), AudioTapStatus::idleNativeVolume());
  EXPECT_FALSE(routingBox.read().isControllingVolume);
  EXPECT_EQ(audio().aggregateDeviceCount(), 0u);
}

TEST_F(AudioTapControllerTest, BridgeForwardsTheRenderReportsToTheLog) {
  audio().setInputSignal([](std::int64_t frame, std::uint32_t) { return frame >= 1024 ? 0.5f : 0.0f; });
  auto controller = makeActive();
  fixture.dispatch.advance(1.0);
  EXPECT_TRUE(log.contains("IOProc callback #1: in=[2ch/4096B] out=[2ch/4096B] gain=0.49"));
  EXPECT_TRUE(log.contains("IOProc LIVE AUDIO DETECTED! peak=0.5 gain=0.49"));
  const auto output = audio().lastOutput();
  ASSERT_EQ(output.size(), 1u);
  EXPECT_EQ(output[0][0], 0.5f * 0.49f);
}

TEST_F(AudioTapControllerTest, WatchdogRebuildsAStalledBridge) {
  auto controller = makeActive();
  fixture.dispatch.advance(1.0);
  audio().setIOStalled(true);
  fixture.dispatch.advance(2.6);
  EXPECT_TRUE(log.contains("Watchdog: IOProc callback stalled for 2.0 s, rebuilding bridge"));
  EXPECT_EQ(tapBuilds(), 2u);
  audio().setIOStalled(false);
  fixture.dispatch.advance(5.0);
  EXPECT_EQ(controller->status(), AudioTapStatus::activeDriverless("TYPE C"));
  EXPECT_EQ(tapBuilds(), 2u);
}

// Calls stay direct unless the setting says otherwise; the setting persists and reaches the
// running bridge's tap without a rebuild.
TEST_F(AudioTapControllerTest, CallsStayDirectUntilTheSettingTurnsItOff) {
  auto controller = makeActive();
  EXPECT_TRUE(controller->keepsCallsDirect());
  ASSERT_TRUE(audio().lastTapDescription());
  EXPECT_TRUE(audio().lastTapDescription()->keepsCallsDirect);
  controller->setKeepsCallsDirect(false);
  fixture.dispatch.runUntilIdle();
  EXPECT_EQ(settings().boolValue(kAudioCallsDirectKey), false);
  EXPECT_FALSE(audio().lastTapDescription()->keepsCallsDirect);
  EXPECT_EQ(tapBuilds(), 1u);
  // A later build (and a later run) keeps it off.
  auto next = AudioTapController::create(
      {fixture.sim.audioCarrier, settings(), fixture.dispatch, routingBox, indicator, displays, "com.tovarek.quorrel"});
  EXPECT_FALSE(next->keepsCallsDirect());
}

// A stall that no rebuild cures: the rebuilds back off (2, 4, 8 ... 60 s), each longer wait is
// logged once, and the status stays active instead of flapping through "starting".
TEST_F(AudioTapControllerTest, WatchdogBacksOffWhenRebuildsDoNotHelp) {
  auto controller = makeActive();
  std::vector<AudioTapStatus> statuses;
  auto subscription = controller->status.subscribe([&](const AudioTapStatus& s) { statuses.push_back(s); });
  audio().setIOStalled(true);
  const auto watchdogLines = [&] {
    std::size_t n = 0;
    for (const auto& line : log.messages()) n += line.rfind("Watchdog:", 0) == 0;
    return n;
  };
  fixture.dispatch.advance(10 * 60.0);
  // Stall detection takes 2 s after each start (2.5 s on the monitor's ticks), so the waits
  // 0, 2, 4, 8, 16, 32 and then 60 s fit: 7 + (600 - 88) / 62.5 more rebuilds, about 15.
  EXPECT_GE(tapBuilds(), 12u);
  EXPECT_LE(tapBuilds(), 18u);
  // One line for the first rebuild and one per longer wait, up to the 60 s cap.
  EXPECT_EQ(watchdogLines(), 7u);
  EXPECT_TRUE(log.contains(
      "Watchdog: IOProc callback stalled for 2.0 s; the last rebuild did not help, rebuilding in 4 s"));
  for (const auto& s : statuses) EXPECT_EQ(s, AudioTapStatus::activeDriverless("TYPE C"));

  // Healthy again: a run of a minute resets the back-off, so the next stall rebuilds at once.
  audio().setIOStalled(false);
  fixture.dispatch.advance(kMaxRebuildBackoffSeconds + kBridgeHealthyRunSeconds + 5.0);
  const std::size_t builds = tapBuilds();
  audio().setIOStalled(true);
  fixture.dispatch.advance(3.0);
  EXPECT_EQ(tapBuilds(), builds + 1);
}

TEST_F(AudioTapControllerTest, WatchdogRebuildsABridgeThatFellSilentAfterAudio) {
  bool playing = false;
  audio().setInputSignal([&](std::int64_t frame, std::uint32_t) { return playing ? std::sin(frame * 0.05f) : 0.0f; });
  auto controller = makeActive();
  // Silence from the start is someone not playing anything: no rebuild.
  fixture.dispatch.advance(40.0);
  EXPECT_EQ(tapBuilds(), 1u);

  playing = true;
  fixture.dispatch.advance(5.0);
  playing = false;
  fixture.dispatch.advance(kBridgeSilenceSeconds - 1.0);
  EXPECT_EQ(tapBuilds(), 1u);
  fixture.dispatch.advance(1.5);
  EXPECT_TRUE(log.contains("Watchdog: only silence for 30.0 s after live audio, rebuilding bridge"));
  EXPECT_EQ(tapBuilds(), 2u);
  // The rebuilt bridge has not heard audio yet, so continued silence does not rebuild again.
  fixture.dispatch.advance(60.0);
  EXPECT_EQ(tapBuilds(), 2u);
}

TEST_F(AudioTapControllerTest, ShutdownReleasesTheKeysAndTearsDown) {
  auto controller = makeActive();
  controller->shutdownAndWait();
  EXPECT_FALSE(routingBox.read().isControllingVolume);
  EXPECT_EQ(audio().tapCount(), 0u);
  EXPECT_EQ(audio().aggregateDeviceCount(), 0u);
  EXPECT_EQ(audio().ioProcCount(), 0u);
}

// Real threads: the teardown hangs in the platform, and the quit must still go on in time.
TEST(AudioTapControllerThreadTest, ShutdownReturnsInTimeWhenTheTeardownHangs) {
  RunLoopQueue mainQueue("main");
  ThreadDispatcher dispatch(mainQueue);
  auto sim = std::make_unique<sim::SimPlatform>(dispatch);
  AtomicRoutingBox routingBox;
  test_support::RecordingLevelIndicator indicator;
  FakeExternalDisplays displays;
  std::thread mainThread([&] { mainQueue.run(); });

  std::shared_ptr<AudioTapController> controller;
  mainQueue.post([&] {
    sim->audio.setDefaultOutput(sim->audio.addDevice(SimAudioDeviceEntry::typeCMonitor()));
    controller = AudioTapController::create(
        {sim->audioCarrier, sim->settings, dispatch, routingBox, indicator, displays, "com.tovarek.quorrel"});
  });
  ASSERT_TRUE(test_support::waitUntil([&] { return routingBox.read().isControllingVolume; },
                                      std::chrono::seconds(10), std::chrono::milliseconds(5)));

  sim->audio.holdTeardown(true);
  std::promise<double> elapsed;
  mainQueue.post([&] {
    const auto start = std::chrono::steady_clock::now();
    controller->shutdownAndWait();
    elapsed.set_value(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  });
  const double seconds = elapsed.get_future().get();
  EXPECT_GE(seconds, 0.35);
  EXPECT_LT(seconds, 1.0);
  EXPECT_FALSE(routingBox.read().isControllingVolume);

  // Let the hung teardown finish; a second shutdown waits for it on the serial queue, so the
  // controller is released on the main thread.
  sim->audio.holdTeardown(false);
  std::promise<void> released;
  mainQueue.post([&] {
    controller->shutdownAndWait();
    controller.reset();
    released.set_value();
  });
  released.get_future().get();
  mainQueue.stop();
  mainThread.join();
  EXPECT_EQ(sim->audio.tapCount(), 0u);
  sim.reset();
}

}  // namespace
}  // namespace quorrel
