// GoogleTest comes before Xlib, whose macros (None, Bool, ...) clash with its templates.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/display/edid.h"
#include "platform/linux/input/x_key_grabber.h"
#include "platform/linux/x11/randr_screen.h"
#include "platform/linux/x11/linux_windowing.h"
#include "platform/linux/x11/randr_watcher.h"
#include "platform/support/x_test_keys.h"
#include "platform/support/xorg_dummy_server.h"
#include "support/wait_until.h"

#include <X11/XF86keysym.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quorrel::linux_backend {
namespace {

constexpr auto kEventTimeout = std::chrono::seconds(5);

class DummyServerTest : public ::testing::Test {
 protected:
  DummyServerTest() {
    server.enableOutput("DUMMY0", 1280, 800, 0, 0);
    server.enableOutput("DUMMY1", 1920, 1080, 1280, 0);
    for (KeySym key : {XF86XK_MonBrightnessUp, XF86XK_MonBrightnessDown}) server.mapKey(key);
  }
  const RandrOutput* find(const std::vector<RandrOutput>& outputs, const std::string& name) {
    for (const auto& output : outputs)
      if (output.name == name) return &output;
    return nullptr;
  }
  test_support::XorgDummyServer server;
  XDisplay display{server.displayName()};
  RandrScreen screen{display};
};

TEST_F(DummyServerTest, ListsOnlineOutputsWithBoundsModesAndEdid) {
  server.setEdid("DUMMY1", test_support::makeEdid("JRY", 0x0505, 2019, ""));
  ASSERT_TRUE(screen.isAvailable());
  auto outputs = screen.outputs();
  const RandrOutput* first = find(outputs, "DUMMY0");
  const RandrOutput* second = find(outputs, "DUMMY1");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->isOnline());
  EXPECT_EQ(second->bounds, (Rect{1280, 0, 1920, 1080}));
  EXPECT_EQ(second->pixelWidth, 1920u);
  EXPECT_EQ(second->pixelHeight, 1080u);
  EXPECT_EQ(second->id, server.outputId("DUMMY1"));
  auto identity = parseEdid(second->edid);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->manufacturerId, "JRY");
  EXPECT_TRUE(first->edid.empty());
  const RandrOutput* unused = find(outputs, "DUMMY5");
  ASSERT_TRUE(unused);
  EXPECT_FALSE(unused->isOnline());
  EXPECT_FALSE(isBuiltInConnector("DUMMY0"));
  EXPECT_TRUE(isBuiltInConnector("eDP-1"));
}

TEST_F(DummyServerTest, GammaWrittenIsWhatTheServerHolds) {
  auto output = *find(screen.outputs(), "DUMMY1");
  const int size = screen.gammaSize(output.crtc);
  ASSERT_GT(size, 0);
  std::vector<float> table(256);
  for (int i = 0; i < 256; ++i) table[i] = float(i) / 255.0f * 0.5f;
  GammaRamp ramp{resampleTable(table, size), resampleTable(table, size), resampleTable(table, size)};
  EXPECT_EQ(screen.writeGamma(output.crtc, ramp), 0);
  EXPECT_EQ(server.redGamma("DUMMY1"), ramp.red);
  EXPECT_EQ(screen.readGamma(output.crtc), ramp);
  EXPECT_NE(screen.writeGamma(output.crtc, GammaRamp{}), 0);
}

// A ramp the server refuses is reported as not written, and what the server holds stays.
TEST_F(DummyServerTest, GammaTheServerRefusesIsAFailure) {
  auto output = *find(screen.outputs(), "DUMMY1");
  const int size = screen.gammaSize(output.crtc);
  ASSERT_GT(size, 0);
  const auto before = screen.readGamma(output.crtc);
  ASSERT_TRUE(before);
  const std::vector<std::uint16_t> tooLong(static_cast<std::size_t>(size) + 1, 0x4000);
  EXPECT_NE(screen.writeGamma(output.crtc, GammaRamp{tooLong, tooLong, tooLong}), 0);
  const std::vector<std::uint16_t> fitting(static_cast<std::size_t>(size), 0x4000);
  EXPECT_NE(screen.writeGamma(output.crtc + 1000, GammaRamp{fitting, fitting, fitting}), 0);
  EXPECT_EQ(screen.readGamma(output.crtc), before);
  // The connection is still in step: a good ramp after the refusals is written.
  EXPECT_EQ(screen.writeGamma(output.crtc, GammaRamp{fitting, fitting, fitting}), 0);
  EXPECT_EQ(server.redGamma("DUMMY1"), fitting);
}

// A ramp asked for ahead is the one the server held when it answered, even if another program
// replaced it before the reply was taken; dropped replies and errors leave the connection's
// pairing of replies with requests intact.
TEST_F(DummyServerTest, GammaAskedAheadIsTheRampTheServerHeldWhenItAnswered) {
  auto output = *find(screen.outputs(), "DUMMY1");
  const auto before = screen.readGamma(output.crtc);
  ASSERT_TRUE(before);
  const std::uint32_t dropped = screen.requestGamma(output.crtc);
  const std::uint32_t unknownCrtc = screen.requestGamma(output.crtc + 1000);
  const std::uint32_t asked = screen.requestGamma(output.crtc);
  ASSERT_NE(asked, 0u);
  // A round trip after the requests: the server has answered them all.
  ASSERT_EQ(screen.readGamma(output.crtc), before);
  const std::vector<std::uint16_t> replaced(before->red.size(), 0x1234);
  server.setGamma("DUMMY1", replaced);
  screen.dropGamma(dropped);
  EXPECT_EQ(screen.takeGamma(unknownCrtc), std::nullopt);
  EXPECT_EQ(screen.takeGamma(asked), before);
  const auto now = screen.readGamma(output.crtc);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->red, replaced);
  EXPECT_EQ(screen.takeGamma(0), std::nullopt);
}

struct EventLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> events;
  void add(std::uint32_t id, std::uint32_t flags) {
    std::lock_guard lock(mutex);
    events.emplace_back(id, flags);
    changed.notify_all();
  }
  bool waitFor(std::uint32_t id, std::uint32_t flags) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kEventTimeout, [&] {
      for (auto& [i, f] : events)
        if (i == id && (f & flags) == flags) return true;
      return false;
    });
  }
};

TEST_F(DummyServerTest, WatcherReportsOutputsGoingOffAndOn) {
  EventLog log;
  RandrWatcher watcher(server.displayName(), [] {}, [&](std::uint32_t id, std::uint32_t flags) { log.add(id, flags); });
  ASSERT_TRUE(watcher.isWatching());
  const std::uint32_t id = server.outputId("DUMMY1");
  server.disableOutput("DUMMY1");
  EXPECT_TRUE(log.waitFor(id, reconfiguration::kRemove));
  server.enableOutput("DUMMY1", 1920, 1080, 1280, 0);
  EXPECT_TRUE(log.waitFor(id, reconfiguration::kAdd | reconfiguration::kEnabled));
}

struct KeyLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<AuxKeyEvent> keys;
  // The grabber's key callback: notes the key and takes it.
  bool record(const AuxKeyEvent& key) {
    std::lock_guard lock(mutex);
    keys.push_back(key);
    changed.notify_all();
    return true;
  }
  bool waitForCount(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kEventTimeout, [&] { return keys.size() >= n; });
  }
};

using test_support::pressKey;

TEST_F(DummyServerTest, KeyGrabberTurnsMediaKeysIntoAuxKeyEvents) {
  KeyLog log;
  XKeyGrabber grabber(server.displayName(), [&](const AuxKeyEvent& key) { return log.record(key); });
  ASSERT_TRUE(grabber.hasGrabbedKeys());
  XWarpPointer(display.get(), None, display.root(), 0, 0, 0, 0, 1500, 300);
  pressKey(display.get(), XF86XK_MonBrightnessUp);
  pressKey(display.get(), XF86XK_AudioMute, XK_Shift_L);
  ASSERT_TRUE(log.waitForCount(4));
  std::lock_guard lock(log.mutex);
  EXPECT_EQ(log.keys[0].keyCode, platform::kKeyTypeBrightnessUp);
  EXPECT_TRUE(log.keys[0].isDown);
  EXPECT_FALSE(log.keys[1].isDown);
  EXPECT_EQ(log.keys[0].location, (Point{1500, 300}));
  EXPECT_EQ(log.keys[2].keyCode, platform::kKeyTypeMute);
  EXPECT_EQ(log.keys[2].flags, platform::kEventFlagMaskShift);
  EXPECT_EQ(platform::auxiliaryKeyEvent(log.keys[2].keyCode, log.keys[2].isDown).data1,
            (7 << 16) | (0x0A << 8));
}

TEST_F(DummyServerTest, SecondGrabberOfTheSameKeysFails) {
  XKeyGrabber first(server.displayName(), [](const AuxKeyEvent&) { return true; });
  XKeyGrabber second(server.displayName(), [](const AuxKeyEvent&) { return true; });
  EXPECT_TRUE(first.hasGrabbedKeys());
  EXPECT_FALSE(second.hasGrabbedKeys());
}

// The session's notices come from the server as it is now: a tray is a client owning the tray
// selection of the screen, and the same server in a session with a Wayland display is XWayland.
TEST_F(DummyServerTest, SessionNoticesTellOfXWaylandAndOfAMissingTray) {
  using Kind = platform::SessionNotice::Kind;
  using Notices = std::vector<platform::SessionNotice>;
  DesktopOptions options;
  options.displayName = server.displayName();
  options.waylandDisplay = "";
  const LinuxWindowing x11(options);
  options.waylandDisplay = "wayland-1";
  const LinuxWindowing xwayland(options);
  EXPECT_EQ(x11.sessionNotices(), (Notices{{Kind::noSystemTray, {}}}));

  auto tray = std::make_unique<XDisplay>(server.displayName());
  const Window trayWindow = XCreateSimpleWindow(tray->get(), tray->root(), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(tray->get(), XInternAtom(tray->get(), "_NET_SYSTEM_TRAY_S0", False), trayWindow,
                     CurrentTime);
  XSync(tray->get(), False);
  EXPECT_EQ(x11.sessionNotices(), Notices{});
  EXPECT_EQ(xwayland.sessionNotices(), (Notices{{Kind::throughXWayland, {}}}));

  // The tray goes away; the server gives the selection up once it has seen the client leave.
  tray.reset();
  EXPECT_TRUE(test_support::waitUntil(
      [&] { return xwayland.sessionNotices() == Notices{{Kind::throughXWayland, {}}, {Kind::noSystemTray, {}}}; },
      kEventTimeout));
}

// The screens are read once and follow the server on their own: a monitor's name from a new
// EDID, a monitor switched on, and the work area a window manager publishes for its docks.
TEST_F(DummyServerTest, ScreensFollowTheEdidTheOutputsAndTheWorkArea) {
  DesktopOptions options;
  options.displayName = server.displayName();
  options.waylandDisplay = "";
  const LinuxWindowing windowing(options);
  const auto names = [&] {
    std::vector<std::string> list;
    for (const auto& screen : windowing.screens()) list.push_back(screen.localizedName);
    return list;
  };
  ASSERT_EQ(names(), (std::vector<std::string>{"DUMMY0", "DUMMY1"}));
  server.setEdid("DUMMY1", test_support::makeEdid("JRY", 0x0505, 2019, "STUDIO"));
  EXPECT_TRUE(test_support::waitUntil([&] { return names() == std::vector<std::string>{"DUMMY0", "STUDIO"}; }, kEventTimeout));
  server.enableOutput("DUMMY2", 800, 600, 3200, 0);
  EXPECT_TRUE(test_support::waitUntil([&] { return names().size() == 3; }, kEventTimeout));

  // Desktop 1 of two has a 30-pixel panel at the top of the left monitor.
  const auto setCardinals = [&](const char* name, std::vector<long> values) {
    XChangeProperty(display.get(), display.root(), XInternAtom(display.get(), name, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(values.data()), int(values.size()));
    XSync(display.get(), False);
  };
  setCardinals("_NET_WORKAREA", {0, 0, 4000, 1080, 0, 30, 4000, 1050});
  setCardinals("_NET_CURRENT_DESKTOP", {1});
  const Rect belowThePanel{0, 0, 1280, 770};
  EXPECT_TRUE(test_support::waitUntil([&] { return windowing.screens().front().visibleFrame == belowThePanel; }, kEventTimeout));
  setCardinals("_NET_CURRENT_DESKTOP", {0});
  EXPECT_TRUE(test_support::waitUntil(
      [&] { return windowing.screens().front().visibleFrame == windowing.screens().front().frame; }, kEventTimeout));
}

// A server with two screens: the program works on the screen its display name chose, and says so.
TEST(TwoXScreens, TheSessionNoticesSayWhichScreenIsControlled) {
  using Kind = platform::SessionNotice::Kind;
  test_support::XorgDummyServer server(2);
  for (const std::string screen : {"0", "1"}) {
    DesktopOptions options;
    options.displayName = server.displayName() + "." + screen;
    options.waylandDisplay = "";
    const std::vector<platform::SessionNotice> notices = LinuxWindowing(options).sessionNotices();
    EXPECT_NE(std::find(notices.begin(), notices.end(), platform::SessionNotice{Kind::oneOfSeveralXScreens, screen}),
              notices.end())
        << "screen " << screen;
  }
}

// A key the keymap lacks at start is taken once it is mapped: the grabber follows the keymap.
TEST(XKeyGrabberKeymap, AKeyMappedLaterIsTakenAfterTheKeymapChange) {
  test_support::XorgDummyServer server;
  XDisplay keyboard(server.displayName());
  ASSERT_EQ(XKeysymToKeycode(keyboard.get(), XF86XK_MonBrightnessUp), 0) << "the default keymap lacks the key";
  KeyLog log;
  XKeyGrabber grabber(server.displayName(), [&](const AuxKeyEvent& key) { return log.record(key); });
  ASSERT_TRUE(grabber.hasGrabbedKeys());
  server.mapKey(XF86XK_MonBrightnessUp);
  // A connection made after the change knows the key's new code.
  XDisplay presser(server.displayName());
  // The grabber takes the key when it has read the keymap change; until then a press goes to
  // the focused window, so the key is pressed until one reaches the grabber.
  const auto reached = [&] {
    test_support::pressKey(presser.get(), XF86XK_MonBrightnessUp);
    std::lock_guard lock(log.mutex);
    return !log.keys.empty();
  };
  ASSERT_TRUE(test_support::waitUntil(reached, kEventTimeout, std::chrono::milliseconds(50)));
  std::lock_guard lock(log.mutex);
  EXPECT_EQ(log.keys.front().keyCode, platform::kKeyTypeBrightnessUp);
  EXPECT_TRUE(grabber.keysHeldElsewhere().empty());
}

}  // namespace
}  // namespace quorrel::linux_backend
