// GoogleTest comes before Xlib, whose macros (None, Bool, ...) clash with its templates.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "keys/media_key_interceptor.h"
#include "platform/linux/input/linux_event_taps.h"
#include "platform/linux/input/x_key_grabber.h"
#include "platform/linux/system/linux_system.h"
#include "platform/sim/sim_platform.h"
#include "services/app_language.h"
#include "ui/popover_frame.h"
#include "platform/support/main_thread.h"
#include "platform/support/x_test_keys.h"
#include "platform/support/xorg_dummy_server.h"
#include "support/recording_key_targets.h"

#include <X11/XF86keysym.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace quorrel::linux_backend {
namespace {

using test_support::BrightnessCall;
using test_support::VolumeCall;
using RecordingTargets = test_support::RecordingKeyTargets;

DesktopOptions optionsFor(const test_support::XorgDummyServer& server) {
  DesktopOptions options;
  options.displayName = server.displayName();
  return options;
}

// The real key interceptor over the Linux event taps on the dummy server: two monitors, the
// right one primary, so that global display coordinates start at its top-left corner.
class LinuxEventTapsTest : public ::testing::Test {
 protected:
  LinuxEventTapsTest() {
    server.enableOutput("DUMMY0", 1280, 800, 0, 0);
    server.enableOutput("DUMMY1", 1920, 1080, 1280, 0);
    for (KeySym key : {XF86XK_MonBrightnessUp, XF86XK_MonBrightnessDown, XF86XK_AudioRaiseVolume,
                       XF86XK_AudioLowerVolume, XF86XK_AudioMute})
      server.mapKey(key);
    XRRSetOutputPrimary(keyboard.get(), keyboard.root(), server.outputId("DUMMY1"));
    XSync(keyboard.get(), False);
  }

  ~LinuxEventTapsTest() override {
    main.run([this] { return interceptor.reset(), 0; });
    main.drain();
  }

  void startInterceptor() {
    main.run([this] {
      interceptor = MediaKeyInterceptor::create({taps, main.dispatcher, routingBox, targets, targets});
      return 0;
    });
  }

  // The tap thread takes the keys shortly after the interceptor started it.
  bool waitForGrab() {
    return main.waitUntil([&] { return interceptor->isTapRunning() && taps.keyHoldingLoops() > 0; }, 5.0);
  }

  void pointAt(int x, int y) {
    XWarpPointer(keyboard.get(), None, keyboard.root(), 0, 0, 0, 0, x, y);
    XSync(keyboard.get(), False);
  }

  template <class Call>
  bool waitForCalls(std::vector<Call> RecordingTargets::*calls, std::size_t count) {
    return main.waitUntil([&] { return (targets.*calls).size() >= count; }, 5.0);
  }

  test_support::XorgDummyServer server;
  XDisplay keyboard{server.displayName()};
  DesktopOptions options = optionsFor(server);
  test_support::MainThread main;
  LinuxEventTaps taps{options};
  AtomicRoutingBox routingBox;
  RecordingTargets targets;
  std::shared_ptr<MediaKeyInterceptor> interceptor;
};

TEST_F(LinuxEventTapsTest, MediaKeysReachTheControllersWithTheirSteps) {
  routingBox.update([](KeyRoutingSnapshot& s) {
    s.hasExternalDisplay = true;
    s.isControllingVolume = true;
  });
  startInterceptor();
  ASSERT_TRUE(main.run([&] { return interceptor->isTapRunning() && interceptor->hasAccessibilityPermission(); }));
  ASSERT_TRUE(waitForGrab());
  pointAt(1500, 300);

  test_support::pressKey(keyboard.get(), XF86XK_MonBrightnessUp);
  test_support::pressKey(keyboard.get(), XF86XK_MonBrightnessDown, XK_Shift_L);
  ASSERT_TRUE(waitForCalls(&RecordingTargets::brightness, 2));
  test_support::pressKey(keyboard.get(), XF86XK_AudioRaiseVolume);
  test_support::pressKey(keyboard.get(), XF86XK_AudioLowerVolume);
  test_support::pressKey(keyboard.get(), XF86XK_AudioMute);
  ASSERT_TRUE(waitForCalls(&RecordingTargets::volume, 3));
  main.drain();
  EXPECT_EQ(targets.brightness, (std::vector<BrightnessCall>{{true, false}, {false, false}}));
  EXPECT_EQ(targets.volume, (std::vector<VolumeCall>{{1, false, false}, {0, false, false}, {2, true, false}}));
}

TEST_F(LinuxEventTapsTest, KeyOverTheBuiltInPanelIsLeftToTheSystem) {
  // The left monitor plays the built-in panel; in global display coordinates it lies left of
  // the primary one.
  routingBox.update([](KeyRoutingSnapshot& s) {
    s.hasExternalDisplay = true;
    s.builtInDisplayBounds = Rect{-1280, 0, 1280, 800};
  });
  startInterceptor();
  ASSERT_TRUE(waitForGrab());
  pointAt(100, 100);
  test_support::pressKey(keyboard.get(), XF86XK_MonBrightnessUp);
  pointAt(1500, 300);
  test_support::pressKey(keyboard.get(), XF86XK_MonBrightnessDown);
  ASSERT_TRUE(waitForCalls(&RecordingTargets::brightness, 1));
  main.drain();
  EXPECT_EQ(targets.brightness, (std::vector<BrightnessCall>{{false, false}}));
}

TEST_F(LinuxEventTapsTest, KeysHeldByAnotherClientMeanNoPermissionUntilReleased) {
  auto other = std::make_unique<XKeyGrabber>(server.displayName(), [](const AuxKeyEvent&) { return true; });
  ASSERT_TRUE(other->hasGrabbedKeys());
  startInterceptor();
  EXPECT_FALSE(main.run([&] { return interceptor->hasAccessibilityPermission() || interceptor->isTapRunning(); }));
  other.reset();
  // The permission poll notices and starts the tap.
  EXPECT_TRUE(main.waitUntil([&] { return interceptor->isTapRunning(); },
                             3 * MediaKeyInterceptor::kPermissionPollInterval));
  EXPECT_TRUE(main.run([&] { return interceptor->hasAccessibilityPermission(); }));
}

// Another client (a desktop's own shortcut, say) holds only the volume-up key, in every modifier
// combination. The other keys are ours all the same, the interceptor names the one held, and
// the permission poll takes it once the other client has gone.
TEST_F(LinuxEventTapsTest, AKeyHeldElsewhereCostsOnlyThatKeyAndIsTakenOnceFree) {
  routingBox.update([](KeyRoutingSnapshot& s) {
    s.hasExternalDisplay = true;
    s.isControllingVolume = true;
  });
  auto other = std::make_unique<XDisplay>(server.displayName());
  XGrabKey(other->get(), XKeysymToKeycode(other->get(), XF86XK_AudioRaiseVolume), AnyModifier, other->root(), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other->get(), False);

  startInterceptor();
  ASSERT_TRUE(waitForGrab());
  EXPECT_TRUE(main.run([&] { return interceptor->hasAccessibilityPermission(); }));
  const std::vector<std::uint32_t> volumeUp{platform::kKeyTypeSoundUp};
  EXPECT_EQ(main.run([&] { return interceptor->keysHeldElsewhere(); }), volumeUp);
  // The keyboard row names it.
  sim::SimPlatform machine{main.dispatcher};
  const AppLanguage language{machine.settings, machine.system};
  const ui::PopoverFrame frame =
      ui::makePopoverFrame(language, LinuxSystem().desktopConventions(), {}, {true, volumeUp}, {});
  ASSERT_TRUE(frame.permissionCard);
  EXPECT_EQ(frame.permissionCard->title, "Held by another program: Volume Up");
  pointAt(1500, 300);
  test_support::pressKey(keyboard.get(), XF86XK_AudioRaiseVolume);
  test_support::pressKey(keyboard.get(), XF86XK_MonBrightnessUp);
  test_support::pressKey(keyboard.get(), XF86XK_AudioLowerVolume, XK_Shift_L);
  ASSERT_TRUE(waitForCalls(&RecordingTargets::brightness, 1));
  ASSERT_TRUE(waitForCalls(&RecordingTargets::volume, 1));
  // The held key went to the client that holds it.
  XEvent event;
  EXPECT_TRUE(main.waitUntil([&] { return XCheckTypedEvent(other->get(), KeyPress, &event) == True; }, 5.0));

  other.reset();
  EXPECT_TRUE(main.waitUntil([&] { return interceptor->keysHeldElsewhere().empty(); },
                             3 * MediaKeyInterceptor::kPermissionPollInterval));
  test_support::pressKey(keyboard.get(), XF86XK_AudioRaiseVolume);
  ASSERT_TRUE(waitForCalls(&RecordingTargets::volume, 2));
  main.drain();
  EXPECT_EQ(targets.brightness, (std::vector<BrightnessCall>{{true, false}}));
  EXPECT_EQ(targets.volume, (std::vector<VolumeCall>{{0, false, false}, {1, false, false}}));
}

}  // namespace
}  // namespace quorrel::linux_backend
