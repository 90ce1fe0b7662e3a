// The whole program on the real Linux backend: a private Xorg with two monitors (the right one a
// JRY "TYPE C" board without a product name) and a private sound server whose default sink has
// no hardware volume. Quorrel must bring up its audio bridge, show its popover (as an ordinary
// window, since there is no tray), and leave ramps it does not own alone when it is told to quit.
// A screenshot of the screen is left in the build folder for a look.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/support/child_process.h"
#include "platform/support/pulse_daemon.h"
#include "platform/support/xorg_dummy_server.h"
#include "support/read_file.h"
#include "support/wait_until.h"

namespace quorrel::test_support {
namespace {

constexpr double kStartTimeout = 20.0;
// Without a tray the controls are a window of their own with this title.
constexpr const char* kPopoverTitle = "Quorrel";
constexpr const char* kBridgeRunningLine = "Start monitor playback -> 0 ";
constexpr const char* kScreenshotPath = QUORREL_SCREENSHOT_DIR "/real_desktop_popover.png";

template <class Condition>
bool waitFor(Condition condition, double seconds) {
  return test_support::waitUntil(condition, std::chrono::duration<double>(seconds),
                                 std::chrono::milliseconds(50));
}

bool isIdentityRamp(const std::vector<std::uint16_t>& ramp) {
  if (ramp.size() < 2) return false;
  return ramp.front() == 0 && ramp.back() >= 0xFF00;
}

TEST(RealDesktopApp, BridgesTheBoardSpeakersShowsThePopoverAndRestoresRampsAtQuit) {
  XorgDummyServer server;
  server.enableOutput("DUMMY0", 1280, 800, 0, 0);
  server.enableOutput("DUMMY1", 1920, 1080, 1280, 0);
  server.setEdid("DUMMY0", makeEdid("DEL", 0xA0B1, 2020, "DELL U2720Q"));
  server.setEdid("DUMMY1", makeEdid("JRY", 0x0505, 2019, ""));

  PulseDaemon sound;
  sound.addNullSink("typec", "TYPE C");
  sound.addNullSink("speakers", "Laptop Speakers");
  sound.setDefaultSink("typec");

  TemporaryDirectory home("quorrel-app-home");
  const std::string log = home.path() + "/quorrel.out";
  ChildProcess::Options quorrel;
  quorrel.argv = {QUORREL_EXECUTABLE};
  quorrel.environment = {{"DISPLAY", server.displayName()},
                         {"PULSE_SERVER", sound.serverAddress()},
                         {"HOME", home.path()},
                         {"XDG_CONFIG_HOME", home.path() + "/config"},
                         {"QT_QPA_PLATFORM", "xcb"},
                         // The X server's outputs, even when the tests run in a Wayland session.
                         {"WAYLAND_DISPLAY", ""}};
  quorrel.logPath = log;
  ChildProcess app(quorrel);

  ASSERT_TRUE(waitFor([&] { return readFile(log).find(kBridgeRunningLine) != std::string::npos; },
                      kStartTimeout))
      << readFile(log);
  ASSERT_TRUE(app.isRunning());
  // The log names this desktop's calls, not another system's.
  EXPECT_EQ(readFile(log).find("AudioHardware"), std::string::npos) << readFile(log);

  // The popover opens as an ordinary window once the program has launched; then the screenshot.
  EXPECT_TRUE(waitFor([&] { return server.hasViewableWindow(kPopoverTitle); }, kStartTimeout));
  ChildProcess::Options screenshot;
  screenshot.argv = {"/usr/bin/import", "-display", server.displayName(), "-window", "root", kScreenshotPath};
  ChildProcess shot(screenshot);
  EXPECT_TRUE(waitFor([&] { return !shot.isRunning(); }, 10.0));
  EXPECT_TRUE(std::ifstream(kScreenshotPath).good()) << "no screenshot at " << kScreenshotPath;

  // A ramp someone else set meanwhile on a monitor Quorrel does not dim (a night light) is
  // theirs: the quit leaves it, and the other monitor keeps its own.
  const std::vector<std::uint16_t> nightLight(256, 0x4000);
  server.setGamma("DUMMY1", nightLight);
  app.stop();
  EXPECT_EQ(server.redGamma("DUMMY1"), nightLight) << "the quit wrote over a ramp Quorrel does not own";
  EXPECT_TRUE(isIdentityRamp(server.redGamma("DUMMY0")));
}

}  // namespace
}  // namespace quorrel::test_support
