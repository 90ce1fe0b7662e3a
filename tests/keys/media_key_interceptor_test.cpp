#include "keys/media_key_interceptor.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "services/diagnostic_log.h"
#include "support/recording_key_targets.h"
#include "support/sim_fixture.h"

namespace quorrel {
namespace {

using platform::auxiliaryKeyEvent;
using platform::TapEvent;
using platform::TapLocation;
using platform::TapVerdict;

constexpr std::uint64_t kShift = platform::kEventFlagMaskShift;
constexpr std::uint64_t kOption = platform::kEventFlagMaskAlternate;
constexpr std::uint32_t kPlayPause = 16;
constexpr std::uint32_t kKeyboardIlluminationUp = 21;

using test_support::BrightnessCall;
using test_support::KeyCall;
using test_support::RecordingKeyTargets;
using test_support::VolumeCall;

const Rect kBuiltInBounds{0, 0, 1512, 982};
const Point kOnBuiltIn{100, 100};
const Point kOnExternal{2000, 300};

class MediaKeyInterceptorTest : public ::testing::Test {
 protected:
  void SetUp() override { fx.sim.eventTaps.setTrusted(true); }
  void TearDown() override { interceptor.reset(); }

  void create() {
    interceptor = MediaKeyInterceptor::create({fx.sim.eventTaps, fx.dispatch, box, targets, targets});
  }
  void route(bool h, bool s, bool v, std::optional<Rect> bounds = kBuiltInBounds) {
    box.update([&](KeyRoutingSnapshot& snapshot) {
      snapshot.hasExternalDisplay = h;
      snapshot.syncAllDisplays = s;
      snapshot.isControllingVolume = v;
      snapshot.builtInDisplayBounds = bounds;
    });
  }
  // Plays one event and returns what the system saw, after the main queue ran the posts.
  TapVerdict press(const TapEvent& event) {
    const TapVerdict verdict = fx.sim.eventTaps.inject(event);
    fx.dispatch.runUntilIdle();
    return verdict;
  }

  DiagnosticLogCapture log;
  test_support::SimFixture fx;
  AtomicRoutingBox box;
  RecordingKeyTargets targets;
  std::shared_ptr<MediaKeyInterceptor> interceptor;
};

struct RoutingCase {
  const char* name;
  bool h, s, v;
  std::optional<Rect> bounds;
  TapEvent event;
  TapVerdict verdict;
  std::optional<KeyCall> call;
};

TEST_F(MediaKeyInterceptorTest, RoutesRecordedEventsPerTheRoutingTable) {
  const auto pass = TapVerdict::pass;
  const auto consume = TapVerdict::consume;
  const std::uint32_t up = kKeyTypeBrightnessUp, down = kKeyTypeBrightnessDown;
  const std::uint32_t volUp = kKeyTypeSoundUp, volDown = kKeyTypeSoundDown, mute = kKeyTypeMute;
  TapEvent repeat = auxiliaryKeyEvent(up, true, 0, kOnExternal);
  repeat.data1 |= 1;
  TapEvent otherType = auxiliaryKeyEvent(volUp, true);
  otherType.type = 10;
  TapEvent otherSubtype = auxiliaryKeyEvent(volUp, true);
  otherSubtype.subtype = 7;
  TapEvent unreadable = auxiliaryKeyEvent(volUp, true);
  unreadable.subtype.reset();
  TapEvent neitherDownNorUp = auxiliaryKeyEvent(volUp, true);
  neitherDownNorUp.data1 = (volUp << 16) | 0x0C00;
  TapEvent highBits = auxiliaryKeyEvent(volUp, true);
  highBits.data1 |= std::int64_t{0x7F} << 40;

  const RoutingCase cases[] = {
      {"nothing ours, brightness", false, false, false, kBuiltInBounds, auxiliaryKeyEvent(up, true, 0, kOnExternal), pass, {}},
      {"nothing ours, volume", false, false, false, kBuiltInBounds, auxiliaryKeyEvent(volUp, true), pass, {}},
      {"no external display", false, false, true, kBuiltInBounds, auxiliaryKeyEvent(up, true, 0, kOnExternal), pass, {}},
      {"pointer on built-in", true, false, false, kBuiltInBounds, auxiliaryKeyEvent(up, true, 0, kOnBuiltIn), pass, {}},
      {"built-in top-left edge is inside", true, false, false, kBuiltInBounds, auxiliaryKeyEvent(up, true, 0, {0, 0}), pass, {}},
      {"built-in right edge is outside", true, false, false, kBuiltInBounds, auxiliaryKeyEvent(up, true, 0, {1512, 10}), consume, BrightnessCall{true, false}},
      {"pointer on external", true, false, false, kBuiltInBounds, auxiliaryKeyEvent(up, true, 0, kOnExternal), consume, BrightnessCall{true, false}},
      {"sync on, pointer on built-in", true, true, false, kBuiltInBounds, auxiliaryKeyEvent(down, true, 0, kOnBuiltIn), consume, BrightnessCall{false, false}},
      {"no built-in bounds", true, false, false, std::nullopt, auxiliaryKeyEvent(down, true, 0, kOnBuiltIn), consume, BrightnessCall{false, false}},
      {"brightness key up", true, false, false, kBuiltInBounds, auxiliaryKeyEvent(up, false, 0, kOnExternal), consume, {}},
      {"auto-repeat steps", true, false, false, kBuiltInBounds, repeat, consume, BrightnessCall{true, false}},
      {"brightness fine", true, false, false, kBuiltInBounds, auxiliaryKeyEvent(up, true, kOption | kShift, kOnExternal), consume, BrightnessCall{true, true}},
      {"volume, bridge idle", true, true, false, kBuiltInBounds, auxiliaryKeyEvent(volUp, true), pass, {}},
      {"mute, bridge idle", true, true, false, kBuiltInBounds, auxiliaryKeyEvent(mute, true), pass, {}},
      {"volume up", false, false, true, kBuiltInBounds, auxiliaryKeyEvent(volUp, true), consume, VolumeCall{1, false, false}},
      {"volume down", false, false, true, kBuiltInBounds, auxiliaryKeyEvent(volDown, true), consume, VolumeCall{0, false, false}},
      {"mute", false, false, true, kBuiltInBounds, auxiliaryKeyEvent(mute, true), consume, VolumeCall{2, true, false}},
      {"volume key up", false, false, true, kBuiltInBounds, auxiliaryKeyEvent(volUp, false), consume, {}},
      {"option and shift is fine", false, false, true, kBuiltInBounds, auxiliaryKeyEvent(volUp, true, kOption | kShift), consume, VolumeCall{1, false, true}},
      {"option alone", false, false, true, kBuiltInBounds, auxiliaryKeyEvent(volUp, true, kOption), consume, VolumeCall{1, false, false}},
      {"shift alone", false, false, true, kBuiltInBounds, auxiliaryKeyEvent(volUp, true, kShift), consume, VolumeCall{1, false, false}},
      {"bits above 32 ignored", false, false, true, kBuiltInBounds, highBits, consume, VolumeCall{1, false, false}},
      {"play/pause", true, true, true, kBuiltInBounds, auxiliaryKeyEvent(kPlayPause, true), pass, {}},
      {"illumination", true, true, true, kBuiltInBounds, auxiliaryKeyEvent(kKeyboardIlluminationUp, true), pass, {}},
      {"other subtype", true, true, true, kBuiltInBounds, otherSubtype, pass, {}},
      {"unreadable event", true, true, true, kBuiltInBounds, unreadable, pass, {}},
      {"neither down nor up", true, true, true, kBuiltInBounds, neitherDownNorUp, pass, {}},
      {"outside the mask", true, true, true, kBuiltInBounds, otherType, pass, {}},
  };

  create();
  for (const RoutingCase& c : cases) {
    SCOPED_TRACE(c.name);
    route(c.h, c.s, c.v, c.bounds);
    targets.calls.clear();
    EXPECT_EQ(press(c.event), c.verdict);
    const std::vector<KeyCall> expected =
        c.call ? std::vector<KeyCall>{*c.call} : std::vector<KeyCall>{};
    EXPECT_EQ(targets.calls, expected);
  }
}

TEST_F(MediaKeyInterceptorTest, PostedKeysRunOnTheMainQueueInKeyOrder) {
  create();
  route(true, false, true);
  fx.sim.eventTaps.inject(auxiliaryKeyEvent(kKeyTypeSoundUp, true));
  fx.sim.eventTaps.inject(auxiliaryKeyEvent(kKeyTypeBrightnessDown, true, 0, kOnExternal));
  fx.sim.eventTaps.inject(auxiliaryKeyEvent(kKeyTypeMute, true));
  EXPECT_TRUE(targets.calls.empty());

  fx.dispatch.runUntilIdle();
  EXPECT_EQ(targets.calls, (std::vector<KeyCall>{VolumeCall{1, false, false},
                                                  BrightnessCall{false, false},
                                                  VolumeCall{2, true, false}}));
}

TEST_F(MediaKeyInterceptorTest, APostedBrightnessKeyCarriesWhereThePointerWasWhenItWentDown) {
  create();
  route(true, false, false);
  EXPECT_EQ(press(auxiliaryKeyEvent(kKeyTypeBrightnessUp, true, 0, kOnExternal)), TapVerdict::consume);
  EXPECT_EQ(press(auxiliaryKeyEvent(kKeyTypeBrightnessDown, true, 0, {1600, 900})), TapVerdict::consume);
  EXPECT_EQ(targets.brightnessPointers, (std::vector<Point>{kOnExternal, {1600, 900}}));
}

TEST_F(MediaKeyInterceptorTest, TimeoutNotificationReEnablesTheTapAndPasses) {
  create();
  route(true, false, true);
  EXPECT_EQ(fx.sim.eventTaps.disableForTimeout(), TapVerdict::pass);
  EXPECT_TRUE(fx.sim.eventTaps.isNewestTapEnabled());
  EXPECT_EQ(press(auxiliaryKeyEvent(kKeyTypeSoundUp, true)), TapVerdict::consume);
}

TEST_F(MediaKeyInterceptorTest, TrustedAtCreationStartsOnTheHidTapAndLogs) {
  create();
  EXPECT_TRUE(interceptor->hasAccessibilityPermission());
  EXPECT_TRUE(interceptor->isTapRunning());
  EXPECT_EQ(fx.sim.eventTaps.creationAttempts(), std::vector<TapLocation>{TapLocation::hid});
  EXPECT_EQ(fx.sim.eventTaps.threadNames(),
            std::vector<std::string>{"com.tovarek.quorrel.mediakey-tap"});
  EXPECT_EQ(log.messages(), std::vector<std::string>{
                                "MediaKeyInterceptor: ACTIVE (dedicated thread, NX_SYSDEFINED "
                                "only) via cghidEventTap"});
}

TEST_F(MediaKeyInterceptorTest, FallsBackToTheSessionTap) {
  fx.sim.eventTaps.setCreationFails(TapLocation::hid, true);
  create();
  EXPECT_TRUE(interceptor->isTapRunning());
  EXPECT_EQ(fx.sim.eventTaps.creationAttempts(),
            (std::vector<TapLocation>{TapLocation::hid, TapLocation::session}));
  EXPECT_EQ(log.messages(), std::vector<std::string>{
                                "MediaKeyInterceptor: ACTIVE (dedicated thread, NX_SYSDEFINED "
                                "only) via cgSessionEventTap"});
}

TEST_F(MediaKeyInterceptorTest, FailedCreationLogsAndIsRetriedByEveryPollTick) {
  fx.sim.eventTaps.setCreationFails(TapLocation::hid, true);
  fx.sim.eventTaps.setCreationFails(TapLocation::session, true);
  create();
  EXPECT_FALSE(interceptor->isTapRunning());
  EXPECT_EQ(fx.sim.eventTaps.liveThreadCount(), 0);
  const std::string failed = "MediaKeyInterceptor: FAILED to create event tap (AXTrusted=true)";
  EXPECT_EQ(log.messages(), std::vector<std::string>{failed});

  fx.dispatch.advance(4.0);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{failed, failed, failed}));

  fx.sim.eventTaps.setCreationFails(TapLocation::session, false);
  fx.dispatch.advance(2.0);
  EXPECT_TRUE(interceptor->isTapRunning());
}

TEST_F(MediaKeyInterceptorTest, PermissionFlipIsSeenWithinTwoSecondsAndNeverStopsTheTap) {
  fx.sim.eventTaps.setTrusted(false);
  create();
  EXPECT_FALSE(interceptor->hasAccessibilityPermission());
  EXPECT_FALSE(interceptor->isTapRunning());
  EXPECT_TRUE(fx.sim.eventTaps.creationAttempts().empty());
  int notifications = 0;
  auto subscription =
      interceptor->hasAccessibilityPermission.subscribe([&](const bool&) { ++notifications; });

  fx.sim.eventTaps.setTrusted(true);
  fx.dispatch.advance(1.9);
  EXPECT_FALSE(interceptor->hasAccessibilityPermission());
  fx.dispatch.advance(0.1);
  EXPECT_TRUE(interceptor->hasAccessibilityPermission());
  EXPECT_TRUE(interceptor->isTapRunning());

  fx.dispatch.advance(4.0);
  EXPECT_EQ(notifications, 1);

  fx.sim.eventTaps.setTrusted(false);
  fx.dispatch.advance(2.0);
  EXPECT_FALSE(interceptor->hasAccessibilityPermission());
  EXPECT_TRUE(interceptor->isTapRunning());
  EXPECT_EQ(fx.sim.eventTaps.liveThreadCount(), 1);
}

// Keys another program holds are tried again on every poll tick and by a refresh (the card's
// button), only while some are held; each change of the set is published once.
TEST_F(MediaKeyInterceptorTest, KeysHeldElsewhereAreRetriedByThePollAndTheRefresh) {
  using Keys = std::vector<std::uint32_t>;
  fx.sim.eventTaps.setKeysHeldByOthers({platform::kKeyTypeMute, platform::kKeyTypeSoundUp});
  create();
  ASSERT_TRUE(interceptor->isTapRunning());
  EXPECT_EQ(interceptor->keysHeldElsewhere(), (Keys{platform::kKeyTypeSoundUp, platform::kKeyTypeMute}));
  int notifications = 0;
  auto subscription = interceptor->keysHeldElsewhere.subscribe([&](const Keys&) { ++notifications; });

  const int retriesBefore = fx.sim.eventTaps.retryCount();
  fx.sim.eventTaps.setKeysHeldByOthers({platform::kKeyTypeMute});
  fx.dispatch.advance(MediaKeyInterceptor::kPermissionPollInterval);
  EXPECT_EQ(fx.sim.eventTaps.retryCount(), retriesBefore + 1);
  EXPECT_EQ(interceptor->keysHeldElsewhere(), Keys{platform::kKeyTypeMute});

  fx.sim.eventTaps.setKeysHeldByOthers({});
  interceptor->refreshPermission(false);
  EXPECT_EQ(interceptor->keysHeldElsewhere(), Keys{});
  EXPECT_EQ(notifications, 2);

  // With nothing held there is nothing to retry.
  const int retriesAfter = fx.sim.eventTaps.retryCount();
  fx.dispatch.advance(3 * MediaKeyInterceptor::kPermissionPollInterval);
  EXPECT_EQ(fx.sim.eventTaps.retryCount(), retriesAfter);
  EXPECT_EQ(notifications, 2);
}

TEST_F(MediaKeyInterceptorTest, PromptingRefreshAsksWithThePrompt) {
  fx.sim.eventTaps.setTrusted(false);
  create();
  fx.sim.eventTaps.setTrusted(true);
  interceptor->refreshPermission(true);
  EXPECT_EQ(fx.sim.eventTaps.promptCount(), 1);
  EXPECT_TRUE(interceptor->isTapRunning());
}

TEST_F(MediaKeyInterceptorTest, RestartingLeavesOneTapAndOneThread) {
  create();
  route(false, false, true);
  for (int i = 0; i < 3; ++i) interceptor->startTap();
  EXPECT_EQ(fx.sim.eventTaps.liveThreadCount(), 1);
  EXPECT_EQ(fx.sim.eventTaps.validTapCount(), 1);
  EXPECT_EQ(press(auxiliaryKeyEvent(kKeyTypeSoundUp, true)), TapVerdict::consume);
  EXPECT_EQ(targets.calls.size(), 1u);

  interceptor->stop();
  EXPECT_FALSE(interceptor->isTapRunning());
  EXPECT_EQ(fx.sim.eventTaps.liveThreadCount(), 0);
  EXPECT_EQ(press(auxiliaryKeyEvent(kKeyTypeSoundUp, true)), TapVerdict::pass);
}

// Stopping right after starting races the thread's start: whether or not it has published its
// run loop yet, it must end.
TEST_F(MediaKeyInterceptorTest, StopEndsAThreadThatMayNotHavePublishedItsRunLoop) {
  create();
  for (int i = 0; i < 200; ++i) {
    interceptor->startTap();
    interceptor->stop();
    ASSERT_EQ(fx.sim.eventTaps.liveThreadCount(), 0);
  }
}

TEST_F(MediaKeyInterceptorTest, KeysPostedBeforeDestructionAreDropped) {
  create();
  route(false, false, true);
  fx.sim.eventTaps.inject(auxiliaryKeyEvent(kKeyTypeSoundUp, true));
  interceptor.reset();
  EXPECT_EQ(fx.sim.eventTaps.liveThreadCount(), 0);
  fx.dispatch.runUntilIdle();
  EXPECT_TRUE(targets.calls.empty());
}

}  // namespace
}  // namespace quorrel
