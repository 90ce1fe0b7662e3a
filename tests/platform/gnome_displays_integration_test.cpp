// GNOME's compositor, for real: mutter 43 as the window manager of the dummy Xorg, on a session
// bus of its own, takes the program's ramps over its display configuration service exactly as it
// does on KMS; they are read back through mutter and through RandR. The session counts as a
// Wayland one whose compositor's outputs were not read, so the displays come from mutter's
// service. Its headless backend, which has no CRTCs, shows what happens where nothing can dim.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "display/color_temperature.h"
#include "display/display_controller.h"
#include "display/gamma_ramp.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/display/linux_displays.h"
#include "platform/linux/display/mutter_display_config.h"
#include "platform/linux/x11/linux_windowing.h"
#include "platform/sim/sim_platform.h"
#include "platform/support/child_process.h"
#include "platform/support/dimmed_ramps.h"
#include "platform/support/main_thread.h"
#include "platform/support/night_light_stand_in.h"
#include "platform/support/private_mutter.h"
#include "platform/support/xorg_dummy_server.h"
#include "services/app_language.h"
#include "support/read_file.h"
#include "support/recording_level_indicator.h"

namespace quorrel::linux_backend {
namespace {

using Ramp = test_support::XorgDummyServer::Ramp;
using Kind = platform::SessionNotice::Kind;

constexpr std::size_t kDummyRampSize = 256;
constexpr double kTableCheckInterval = 0.2;
// No compositor listens on this socket: the session is a Wayland one whose outputs are not read.
constexpr const char* kUnreadCompositor = "/nonexistent/quorrel-test-no-compositor";

std::vector<std::uint16_t> rampFor(double level) { return resampleTable(makeGammaRamp(level, true), kDummyRampSize); }

std::vector<std::uint16_t> linearRamp(double top) { return resampleTable(std::vector<float>{0.0f, float(top)}, kDummyRampSize); }

using test_support::dimmedBy;
using test_support::nearlyEqual;

class GnomeDisplaysTest : public ::testing::Test {
 protected:
  GnomeDisplaysTest() {
    server.enableOutput("DUMMY0", 1280, 800, 0, 0);
    server.enableOutput("DUMMY1", 1920, 1080, 1280, 0);
    server.setEdid("DUMMY1", test_support::makeEdid("JRY", 0x0505, 2019, ""));
    mutter = test_support::PrivateMutter::onXServer(server.displayName());
    options.displayName = server.displayName();
    options.waylandDisplay = kUnreadCompositor;
    options.sessionBusAddress = mutter->busAddress();
    options.backlightRoot = "/nonexistent/quorrel-backlight";
    options.tableCheckIntervalSeconds = kTableCheckInterval;
    options.stateFolder = stateFolder.path();
    options.ddc = {stateFolder.path() + "/sys", stateFolder.path() + "/dev"};
    right = server.outputId("DUMMY1");
  }

  ~GnomeDisplaysTest() override {
    main.run([this] { return controller.reset(), 0; });
    main.drain();
  }

  DisplayController& start() {
    displays = std::make_unique<LinuxDisplays>(main.dispatcher, options);
    windowing = std::make_unique<LinuxWindowing>(options);
    main.run([this] {
      controller = DisplayController::create(
          {main.dispatcher, sim.settings, *windowing, *displays, routingBox, indicator, language});
      return 0;
    });
    EXPECT_TRUE(main.waitUntil([&] { return controller->displays().size() == 2; }));
    return *controller;
  }

  void setBrightness(std::uint32_t id, double level) {
    main.run([&] { return controller->setBrightness(id, level, false), 0; });
  }

  // Whether the X server shows a ramp on the output that passes `check`, soon: mutter's X11
  // backend answers a SetCrtcGamma before the X server has the ramp.
  bool shows(const std::string& output, const std::function<bool(const Ramp&)>& check) const {
    return test_support::waitUntil([&] { return check(server.gamma(output)); }, std::chrono::seconds(10));
  }

  // DUMMY1's ramp as mutter gives it.
  std::optional<GammaRamp> mutterRamp() const {
    MutterDisplayConfig config(mutter->busAddress());
    const auto resources = config.resources();
    if (!resources) return std::nullopt;
    for (const MutterOutput& output : resources->outputs) {
      if (output.name == "DUMMY1" && output.currentCrtc >= 0) {
        return config.crtcGamma(resources->serial, resources->crtcs[std::size_t(output.currentCrtc)].id);
      }
    }
    return std::nullopt;
  }

  test_support::XorgDummyServer server;
  std::unique_ptr<test_support::PrivateMutter> mutter;
  test_support::TemporaryDirectory stateFolder{"quorrel-state"};
  DesktopOptions options;
  std::uint32_t right = 0;
  test_support::MainThread main;
  sim::SimPlatform sim{main.dispatcher};
  AppLanguage language{sim.settings, sim.system};
  AtomicRoutingBox routingBox;
  test_support::RecordingLevelIndicator indicator;
  std::unique_ptr<LinuxDisplays> displays;
  std::unique_ptr<LinuxWindowing> windowing;
  std::shared_ptr<DisplayController> controller;
};

TEST_F(GnomeDisplaysTest, TheRampIsTheDimmingTimesTheNightLightsWhiteAndAForeignOneIsSeen) {
  start();
  setBrightness(right, 0.5);
  const WhitePoint warm = whitePoint(4000);
  main.run([&] { return controller->setWhitePoint(warm, false), 0; });
  const TransferTable curve = makeGammaRamp(0.5, true);
  const Ramp expected{resampleTable(tinted(curve, warm.red), kDummyRampSize),
                      resampleTable(tinted(curve, warm.green), kDummyRampSize),
                      resampleTable(tinted(curve, warm.blue), kDummyRampSize)};
  EXPECT_TRUE(shows("DUMMY1", [&](const Ramp& r) { return nearlyEqual(r, expected); }));
  EXPECT_FALSE(main.run([&] { return displays->showsForeignColors(right); })) << "the program's own ramp";
}

TEST_F(GnomeDisplaysTest, LevelsGiveTheCurvesRampAndFullBrightnessAndTheQuitPutTheOriginalBack) {
  const Ramp own = server.gamma("DUMMY1");
  start();
  EXPECT_EQ(displays->softwareDimming(), SoftwareDimming::mutterCrtcGamma);
  EXPECT_EQ(displays->softwareDimmingNotice(), std::nullopt);
  for (const double level : {0.2, 0.5, 0.9}) {
    setBrightness(right, level);
    const auto throughMutter = mutterRamp();
    ASSERT_TRUE(throughMutter) << level;
    EXPECT_EQ(throughMutter->blue, rampFor(level)) << level;
    EXPECT_TRUE(shows("DUMMY1", [&](const Ramp& r) { return r.red == rampFor(level); })) << level;
  }
  setBrightness(right, 1.0);
  EXPECT_TRUE(shows("DUMMY1", [&](const Ramp& r) { return r == own; }));
  setBrightness(right, 0.5);
  main.run([&] { return controller->restoreColorSettings(), 0; });
  EXPECT_TRUE(shows("DUMMY1", [&](const Ramp& r) { return r == own; }));
}

// A run that ends without its quit step (killed) leaves its ramp on screen; the next start
// knows it for its own and puts the calibration from before back.
TEST_F(GnomeDisplaysTest, AStartAfterAKillPutsTheOriginalBack) {
  server.setGamma("DUMMY1", linearRamp(0.9));
  const Ramp calibrated = server.gamma("DUMMY1");
  {
    LinuxDisplays killed(main.dispatcher, options);
    ASSERT_EQ(killed.softwareDimming(), SoftwareDimming::mutterCrtcGamma);
    const std::vector<float> dim{0.0f, 0.4f};
    ASSERT_EQ(killed.setTransferTable(right, dim, dim, dim), 0);
  }
  ASSERT_TRUE(shows("DUMMY1", [&](const Ramp& r) { return r != calibrated; }));
  LinuxDisplays next(main.dispatcher, options);
  next.restoreColorSettings();
  EXPECT_TRUE(shows("DUMMY1", [&](const Ramp& r) { return r == calibrated; }));
}

// A new mode makes mutter renew its serial and report MonitorsChanged: a level set at once goes
// through with the new serial, and when mutter's own reconfiguration then resets the CRTC's ramp,
// the dimming is put back. The outputs are read again.
TEST_F(GnomeDisplaysTest, MonitorsChangedReadsTheOutputsAgainAndTheDimmingStays) {
  start();
  server.enableOutput("DUMMY1", 1600, 900, 1280, 0);
  setBrightness(right, 0.5);
  EXPECT_TRUE(shows("DUMMY1", [&](const Ramp& r) { return r.red == rampFor(0.5); }));
  EXPECT_TRUE(test_support::waitUntil([&] { return displays->pixelsWide(right) == 1600u; }, std::chrono::seconds(10)));
  EXPECT_EQ(displays->bounds(right).width, 1600);
  EXPECT_EQ(displays->bounds(right).height, 900);
}

// GNOME's night light rewrites the whole ramp when its temperature changes: the dimming goes
// on top of the warm ramp, which the undimmed monitor shows as it is, and the quit leaves it.
TEST_F(GnomeDisplaysTest, ANightLightTemperatureChangeKeepsTheDimmingOnTop) {
  start();
  test_support::NightLightStandIn nightLight(mutter->busAddress());
  setBrightness(right, 0.5);
  ASSERT_TRUE(nightLight.setTemperature(4000, 1.0, 0.8, 0.6));
  const GammaRamp warmRamp = test_support::NightLightStandIn::warmRamp(kDummyRampSize, 1.0, 0.8, 0.6);
  const Ramp warm{warmRamp.red, warmRamp.green, warmRamp.blue};
  EXPECT_TRUE(shows("DUMMY0", [&](const Ramp& r) { return r == warm; }));
  EXPECT_TRUE(shows("DUMMY1", [&](const Ramp& r) { return nearlyEqual(r, dimmedBy(warm, 0.5)); }))
      << "top entries " << server.gamma("DUMMY1").red.back() << " " << server.gamma("DUMMY1").blue.back();
  setBrightness(right, 0.2);
  EXPECT_TRUE(shows("DUMMY1", [&](const Ramp& r) { return nearlyEqual(r, dimmedBy(warm, 0.2)); }));
  main.run([&] { return controller->restoreColorSettings(), 0; });
  EXPECT_TRUE(shows("DUMMY1", [&](const Ramp& r) { return r == warm; }));
}

// Headless GNOME has virtual monitors and no CRTCs: mutter says so, the program reports that it
// cannot dim, and never asks mutter for a ramp (which crashed mutter 43 on CRTCs without one).
TEST(GnomeHeadlessTest, WithoutCrtcsTheProgramSaysItCannotDimAndReadsNoRamp) {
  const auto mutter = test_support::PrivateMutter::headless();
  test_support::ChildProcess::Options monitor;
  monitor.argv = {"/usr/bin/dbus-monitor", "--address", mutter->busAddress(),
                  "interface='org.gnome.Mutter.DisplayConfig'"};
  const std::string log = mutter->folder() + "/monitor.log";
  monitor.logPath = log;
  test_support::ChildProcess watching(monitor);
  // The monitor is listening once its own connection shows.
  ASSERT_TRUE(test_support::waitUntil([&] { return !test_support::readFile(log).empty(); }, std::chrono::seconds(10)));

  DesktopOptions options;
  options.waylandDisplay = mutter->waylandDisplay();
  options.sessionBusAddress = mutter->busAddress();
  options.backlightRoot = "/nonexistent/quorrel-backlight";
  test_support::TemporaryDirectory folder{"quorrel-state"};
  options.stateFolder = folder.path();
  test_support::MainThread main;
  {
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    LinuxDisplays displays(main.dispatcher, options);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_EQ(displays.softwareDimming(), SoftwareDimming::unavailable);
    EXPECT_EQ(displays.softwareDimmingNotice(), (platform::SessionNotice{Kind::noSoftwareDimmingOnTheseDisplays, "GNOME"}));
    const std::vector<float> dim{0.0f, 0.5f};
    for (const platform::DisplayID display : displays.onlineDisplays()) {
      EXPECT_NE(displays.setTransferTable(display, dim, dim, dim), 0) << "a refused ramp is not a success";
    }
  }
  // A call of the test's own marks the end of what the program asked.
  ASSERT_TRUE(MutterDisplayConfig(mutter->busAddress()).resources());
  ASSERT_TRUE(test_support::waitUntil([&] { return test_support::readFile(log).find("GetResources") != std::string::npos; },
                                      std::chrono::seconds(10)));
  EXPECT_EQ(test_support::readFile(log).find("GetCrtcGamma"), std::string::npos);
  EXPECT_TRUE(mutter->isRunning());
}

}  // namespace
}  // namespace quorrel::linux_backend
