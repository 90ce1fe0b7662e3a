// The Linux displays in a Wayland session, against a small compositor that serves wl_output,
// xdg-output and the wlroots gamma-control protocol and records the tables it receives. The
// EDIDs come from a fake DRM tree whose connectors carry the outputs' names.
// GoogleTest comes before Xlib, whose macros (None, Bool, ...) clash with its templates.
#include <gtest/gtest.h>

#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>

#include "display/color_temperature.h"
#include "display/display_controller.h"
#include "display/gamma_ramp.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/display/linux_displays.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/x11/linux_windowing.h"
#include "platform/linux/wayland/gamma_table_file.h"
#include "platform/linux/wayland/wayland_output_client.h"
#include "platform/sim/sim_platform.h"
#include "platform/support/main_thread.h"
#include "platform/support/private_bus.h"
#include "platform/support/screen_brightness_stand_in.h"
#include "platform/support/test_wayland_compositor.h"
#include "platform/support/xorg_dummy_server.h"
#include "platform/temp_folder.h"
#include "services/app_language.h"
#include "support/recording_level_indicator.h"

#include <X11/Xlib.h>

namespace quorrel::linux_backend {
namespace {

namespace fs = std::filesystem;
using Compositor = test_support::TestWaylandCompositor;

// The left output's table has the X server's size, the right one's a larger one, so that the
// resampling is the same as on the RandR path and not only at one size.
constexpr std::uint32_t kLeftGammaSize = 256;
constexpr std::uint32_t kRightGammaSize = 1024;

// The whole table for a brightness level as the display controller asks for it, resampled to
// `size` as the RandR path resamples it for a CRTC of that size.
std::vector<std::uint16_t> tableFor(double level, std::size_t size) {
  const TransferTable table = makeGammaRamp(level, true);
  const std::vector<std::uint16_t> ramp = resampleTable(table, size);
  return packGammaTable(ramp, ramp, ramp);
}

// The same for the level under a night light's white: the curve times each channel's factor.
std::vector<std::uint16_t> tintedTableFor(double level, const WhitePoint& white, std::size_t size) {
  const TransferTable curve = makeGammaRamp(level, true);
  return packGammaTable(resampleTable(tinted(curve, white.red), size), resampleTable(tinted(curve, white.green), size),
                        resampleTable(tinted(curve, white.blue), size));
}

class WaylandDisplaysTest : public ::testing::Test {
 protected:
  explicit WaylandDisplaysTest(bool offerGammaControl = true) : compositor(offerGammaControl) {
    left = compositor.addOutput({"HDMI-A-1", "Dell Inc. DELL U2720Q", 1280, 800, 0, 0, 1, kLeftGammaSize});
    right = compositor.addOutput({"DP-1", "JRY TYPE C", 3840, 2160, 1280, 0, 2, kRightGammaSize});
    connector("card0", "HDMI-A-1", test_support::makeEdid("DEL", 0xA0B1, 2020, "DELL U2720Q"));
    connector("card0", "DP-1", test_support::makeEdid("JRY", 0x0505, 2019, ""));
    options.waylandDisplay = compositor.socketPath();
    options.backlightRoot = "/nonexistent/quorrel-backlight";
    options.stateFolder = stateFolder.path();
    options.ddc = {tree / "sys", tree / "dev"};
  }

  ~WaylandDisplaysTest() override {
    main.run([this] { return controller.reset(), 0; });
    main.drain();
  }

  void connector(const std::string& card, const std::string& name, const std::vector<std::uint8_t>& edid) {
    const std::string folder = tree / ("sys/class/drm/" + card + "-" + name);
    fs::create_directories(folder);
    test_support::TempFolder::write(folder + "/edid", std::string(edid.begin(), edid.end()));
  }

  // Starts the displays (unless the test made them) and the controller, which sees the screens of
  // `windowing` (by default the simulated machine's, which have none of the compositor's outputs).
  DisplayController& start(std::size_t displayCount = 2, platform::Windowing* windowing = nullptr) {
    if (!displays) displays = std::make_unique<LinuxDisplays>(main.dispatcher, options);
    main.run([this, windowing] {
      controller = DisplayController::create({main.dispatcher, sim.settings, windowing ? *windowing : sim.windowing,
                                              *displays, routingBox, indicator, language});
      return 0;
    });
    EXPECT_TRUE(waitForDisplayCount(displayCount));
    return *controller;
  }

  bool waitForDisplayCount(std::size_t count) {
    return main.waitUntil([&] { return controller->displays().size() == count; });
  }

  std::vector<ManagedDisplay> managedDisplays() {
    return main.run([&] { return controller->displays(); });
  }

  void setBrightness(std::uint32_t id, double level) {
    main.run([&] { return controller->setBrightness(id, level, false), 0; });
  }

  bool waitForTable(std::uint32_t output, const std::vector<std::uint16_t>& table) {
    return compositor.waitForGamma(output, [&](const Compositor::GammaRecord& r) {
      return !r.tables.empty() && r.tables.back() == table;
    });
  }

  Compositor compositor;
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  test_support::TempFolder tree;
  test_support::TemporaryDirectory stateFolder{"quorrel-state"};
  DesktopOptions options;
  test_support::MainThread main;
  sim::SimPlatform sim{main.dispatcher};
  AppLanguage language{sim.settings, sim.system};
  AtomicRoutingBox routingBox;
  test_support::RecordingLevelIndicator indicator;
  std::unique_ptr<LinuxDisplays> displays;
  std::shared_ptr<DisplayController> controller;
};

TEST_F(WaylandDisplaysTest, AGammaTableSizeBeyondAnyOutputsIsRefusedWithItsReason) {
  // 2^31 entries: three channels of 16 bits would be 12 GiB.
  constexpr std::uint32_t kHugeGammaSize = 1u << 31;
  const std::uint32_t huge = compositor.addOutput({"DP-2", "Dell P2418D", 2560, 1440, 3200, 0, 1, kHugeGammaSize});
  std::vector<std::string> reports;
  std::mutex reportsMutex;
  options.report = [&](const std::string& line) {
    std::lock_guard lock(reportsMutex);
    reports.push_back(line);
  };
  start(3);
  const std::vector<float> dim{0.0f, 0.5f};
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_NE(displays->setTransferTable(huge, dim, dim, dim), 0);
  }
  {
    std::lock_guard lock(reportsMutex);
    EXPECT_EQ(reports, std::vector<std::string>{"[Quorrel] Displays: the compositor reports a gamma table of "
                                                "2147483648 entries for output DP-2 (at most 65536 are taken); "
                                                "it is not dimmed"});
  }
  // The other outputs dim as ever.
  setBrightness(right, 0.5);
  EXPECT_TRUE(waitForTable(right, tableFor(0.5, kRightGammaSize)));
}

TEST_F(WaylandDisplaysTest, OutputsComeFromTheCompositorNamedByTheirConnectorsEdid) {
  start();
  EXPECT_EQ(displays->softwareDimming(), SoftwareDimming::waylandGammaControl);
  EXPECT_EQ(displays->softwareDimmingNotice(), std::nullopt);
  const std::vector<ManagedDisplay> list = managedDisplays();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, left);
  EXPECT_EQ(list[0].name, "DELL U2720Q");
  EXPECT_EQ(list[1].id, right);
  EXPECT_EQ(list[1].name, "5K iMac Display");
  EXPECT_EQ(list[1].subtitle, "JRY \u00B7 TYPE C \u00B7 5K");
  EXPECT_FALSE(list[1].isBuiltIn);
  // The mode in pixels; the place in the compositor's logical space (the right one at scale 2).
  EXPECT_EQ(displays->pixelsWide(right), 3840u);
  EXPECT_EQ(displays->pixelsHigh(right), 2160u);
  EXPECT_EQ(displays->bounds(left), (Rect{0, 0, 1280, 800}));
  EXPECT_EQ(displays->bounds(right), (Rect{1280, 0, 1920, 1080}));
  EXPECT_EQ(displays->modelNumber(right), 0x0505u);
  // Nothing is dimmed, so no output is held: a night-light program may have them.
  EXPECT_EQ(compositor.gammaRecord(left).controlsMade, 0);
  EXPECT_EQ(compositor.gammaRecord(right).controlsMade, 0);
}

TEST_F(WaylandDisplaysTest, TheTableForASliderLevelIsTheDisplayCurvesRampAsOnX11) {
  start();
  for (const double level : {0.2, 0.5, 0.9}) {
    setBrightness(right, level);
    EXPECT_TRUE(waitForTable(right, tableFor(level, kRightGammaSize))) << level;
    setBrightness(left, level);
    EXPECT_TRUE(waitForTable(left, tableFor(level, kLeftGammaSize))) << level;
  }
  // One control per output for all of it.
  EXPECT_EQ(compositor.gammaRecord(right).controlsMade, 1);
  EXPECT_TRUE(compositor.gammaRecord(right).held);

  // Full brightness ends the control: the compositor shows the output's own table again.
  setBrightness(right, 1.0);
  EXPECT_TRUE(compositor.waitForGamma(right, [](const Compositor::GammaRecord& r) { return !r.held && r.controlsEnded == 1; }));
  const std::size_t written = compositor.gammaRecord(right).tables.size();
  // And a later dimming takes a control again.
  setBrightness(right, 0.5);
  EXPECT_TRUE(waitForTable(right, tableFor(0.5, kRightGammaSize)));
  EXPECT_EQ(compositor.gammaRecord(right).tables.size(), written + 1);
  EXPECT_EQ(compositor.gammaRecord(right).controlsMade, 2);
}

TEST_F(WaylandDisplaysTest, TheTableIsTheDimmingTimesTheNightLightsWhite) {
  start();
  setBrightness(right, 0.5);
  const WhitePoint warm = whitePoint(3400);
  main.run([&] { return controller->setWhitePoint(warm, false), 0; });
  EXPECT_TRUE(waitForTable(right, tintedTableFor(0.5, warm, kRightGammaSize)));
  // The undimmed output is tinted too, and at the neutral white it is let go again.
  EXPECT_TRUE(waitForTable(left, tintedTableFor(1.0, warm, kLeftGammaSize)));
  main.run([&] { return controller->setWhitePoint(WhitePoint{}, false), 0; });
  EXPECT_TRUE(waitForTable(right, tableFor(0.5, kRightGammaSize)));
  EXPECT_TRUE(compositor.waitForGamma(left, [](const Compositor::GammaRecord& r) { return !r.held; }));
}

TEST_F(WaylandDisplaysTest, QuitAndAnEndedConnectionReleaseEveryControlAndKeepNoStateFile) {
  start();
  setBrightness(left, 0.4);
  setBrightness(right, 0.4);
  ASSERT_TRUE(waitForTable(right, tableFor(0.4, kRightGammaSize)));
  main.run([&] { return controller->restoreColorSettings(), 0; });
  for (const std::uint32_t output : {left, right}) {
    EXPECT_TRUE(compositor.waitForGamma(output, [](const Compositor::GammaRecord& r) {
      return !r.held && r.controlsMade == 1 && r.controlsEnded == 1;
    })) << output;
  }
  // The compositor restores on its own, so nothing about the tables outlives the program.
  EXPECT_TRUE(fs::is_empty(stateFolder.path()));

  // A program that ends without its quit sequence (a crash) leaves nothing held either. (The
  // controller writes nothing after its restore; the table goes to the displays directly.)
  const TransferTable dim = makeGammaRamp(0.3, true);
  ASSERT_EQ(main.run([&] { return displays->setTransferTable(right, dim, dim, dim); }), 0);
  ASSERT_TRUE(waitForTable(right, tableFor(0.3, kRightGammaSize)));
  EXPECT_TRUE(compositor.gammaRecord(right).held);
  main.run([this] { return controller.reset(), 0; });
  main.drain();
  displays.reset();
  EXPECT_TRUE(compositor.waitForGamma(right, [](const Compositor::GammaRecord& r) {
    return !r.held && r.controlsEnded == r.controlsMade;
  }));
  EXPECT_TRUE(fs::is_empty(stateFolder.path()));
}

TEST_F(WaylandDisplaysTest, AnAddedAndARemovedOutputAreDiscovered) {
  start();
  connector("card1", "DP-2", test_support::makeEdid("DEL", 0x4100, 2018, "DELL P2418D"));
  const std::uint32_t added = compositor.addOutput({"DP-2", "Dell P2418D", 2560, 1440, 3200, 0, 1, kLeftGammaSize});
  ASSERT_TRUE(waitForDisplayCount(3));
  const std::vector<ManagedDisplay> three = managedDisplays();
  EXPECT_EQ(three[2].id, added);
  EXPECT_EQ(three[2].name, "DELL P2418D");
  setBrightness(added, 0.5);
  EXPECT_TRUE(waitForTable(added, tableFor(0.5, kLeftGammaSize)));

  compositor.removeOutput(left);
  ASSERT_TRUE(waitForDisplayCount(2));
  const std::vector<ManagedDisplay> two = managedDisplays();
  EXPECT_EQ(two[0].id, right);
  EXPECT_EQ(two[1].id, added);
  EXPECT_NE(main.run([&] { return displays->setTransferTable(left, makeGammaRamp(0.5, true), makeGammaRamp(0.5, true),
                                                              makeGammaRamp(0.5, true)); }),
            0);
}

TEST_F(WaylandDisplaysTest, AFailedControlLeavesTheDisplayUndimmedAndIsNeverReportedAsSuccess) {
  // An output without gamma tables: the compositor answers the control with `failed`.
  const std::uint32_t plain = compositor.addOutput({"DP-3", "No tables", 1024, 768, 3200, 0, 1, 0});
  start(3);
  const TransferTable half = makeGammaRamp(0.5, true);
  EXPECT_NE(main.run([&] { return displays->setTransferTable(plain, half, half, half); }), 0);
  EXPECT_TRUE(compositor.gammaRecord(plain).tables.empty());

  // The compositor ends a control that holds a table of ours (another client took the output):
  // the table counts as replaced, writing it again fails, and nothing more reaches the output.
  setBrightness(right, 0.5);
  ASSERT_TRUE(waitForTable(right, tableFor(0.5, kRightGammaSize)));
  compositor.failGammaControl(right);
  EXPECT_TRUE(compositor.waitForGamma(right, [](const Compositor::GammaRecord& r) { return r.controlsEnded == 1; }));
  EXPECT_NE(main.run([&] { return displays->setTransferTable(right, half, half, half); }), 0);
  setBrightness(right, 0.3);
  EXPECT_EQ(compositor.gammaRecord(right).tables.size(), 1u);
  EXPECT_FALSE(compositor.gammaRecord(right).held);
}

// XWayland's screens, here a dummy X server's outputs where the compositor has its outputs, are
// numbered like the compositor's displays, so that a key steps the display under the pointer.
TEST_F(WaylandDisplaysTest, TheScreenUnderThePointerIsTheCompositorsDisplayUnderIt) {
  // A third output without a DRM connector, as on a headless compositor.
  const std::uint32_t headless = compositor.addOutput({"HEADLESS-1", "", 800, 600, 3200, 0, 1, kLeftGammaSize});
  test_support::XorgDummyServer xwayland;
  xwayland.enableOutput("DUMMY0", 1280, 800, 0, 0);
  xwayland.enableOutput("DUMMY1", 1920, 1080, 1280, 0);
  xwayland.enableOutput("DUMMY2", 800, 600, 3200, 0);
  options.displayName = xwayland.displayName();
  LinuxWindowing windowing(options);
  displays = std::make_unique<LinuxDisplays>(main.dispatcher, options);
  const auto joined = main.run([&] { return joinDisplaysAndScreens(*displays, windowing); });
  start(3, &windowing);
  const auto screens = main.run([&] { return windowing.screens(); });
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[0].number, left);
  EXPECT_EQ(screens[1].number, right);
  EXPECT_EQ(screens[2].number, headless);
  // The screens go by the compositor's names, never by XWayland's: the monitor's own name, else
  // the compositor's description, else the connector.
  EXPECT_EQ(screens[0].localizedName, "DELL U2720Q");
  EXPECT_EQ(screens[1].localizedName, "JRY TYPE C");
  EXPECT_EQ(screens[2].localizedName, "HEADLESS-1");
  const std::vector<ManagedDisplay> list = managedDisplays();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "DELL U2720Q");
  EXPECT_EQ(list[1].name, "5K iMac Display");
  EXPECT_EQ(list[2].name, "HEADLESS-1");

  XDisplay pointer(xwayland.displayName());
  XWarpPointer(pointer.get(), None, pointer.root(), 0, 0, 0, 0, 1500, 300);
  XSync(pointer.get(), False);
  EXPECT_EQ(main.run([&] { return controller->displayUnderMouse(); })->id, right);
  EXPECT_TRUE(main.run([&] { return controller->handleBrightnessKey(false, false); }));
  EXPECT_TRUE(compositor.waitForGamma(right, [](const Compositor::GammaRecord& r) { return !r.tables.empty(); }));
  EXPECT_TRUE(compositor.gammaRecord(left).tables.empty());
}

class WaylandWithoutGammaControlTest : public WaylandDisplaysTest {
 protected:
  WaylandWithoutGammaControlTest() : WaylandDisplaysTest(false) {
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    ::setenv("XDG_SESSION_DESKTOP", "gnome", 1);
  }
  ~WaylandWithoutGammaControlTest() override {
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("XDG_SESSION_DESKTOP");
  }
};

TEST_F(WaylandWithoutGammaControlTest, GnomeIsToldApartAndTheDisplaysStayKnownWithoutSoftwareDimming) {
  start();
  EXPECT_EQ(displays->softwareDimming(), SoftwareDimming::unavailable);
  EXPECT_EQ(displays->softwareDimmingNotice(),
            (platform::SessionNotice{platform::SessionNotice::Kind::noSoftwareDimming, "GNOME"}));
  // The outputs and their EDIDs are still there for the names and the DDC/CI channels.
  EXPECT_EQ(managedDisplays()[1].name, "5K iMac Display");
  const TransferTable half = makeGammaRamp(0.5, true);
  EXPECT_NE(main.run([&] { return displays->setTransferTable(right, half, half, half); }), 0);
}

// KDE Plasma 6.2 and later on Wayland: KWin offers no gamma control, and PowerDevil's brightness
// service dims every display it knows. The service is a stand-in on a private bus (no Plasma 6
// runs here) that follows PowerDevil's published interface; it labels the Dell by its EDID's
// vendor and product name and the other monitor, whose EDID names none, by its connector.
class PlasmaSixTest : public WaylandDisplaysTest {
 protected:
  using StandIn = test_support::ScreenBrightnessStandIn;

  PlasmaSixTest() : WaylandDisplaysTest(false) {
    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    ::setenv("KDE_SESSION_VERSION", "6", 1);
    options.sessionBusAddress = bus.address();
  }
  ~PlasmaSixTest() override {
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("KDE_SESSION_VERSION");
  }

  test_support::PrivateBus bus;
  StandIn plasma{bus.address(),
                 {StandIn::Display{"Built-in Screen", true, 120000, 60000},
                  StandIn::Display{"Dell Inc. DELL U2720Q", false, 100, 40},
                  StandIn::Display{"DP-1", false, 10000, 10000}}};
};

TEST_F(PlasmaSixTest, EveryMonitorDimsThroughPlasmasServiceWithOnlyTheProgramsIndicator) {
  start();
  EXPECT_EQ(displays->softwareDimming(), SoftwareDimming::plasmaBrightness);
  EXPECT_EQ(displays->softwareDimmingNotice(), std::nullopt);
  // The monitors' levels are Plasma's, read at discovery.
  ASSERT_TRUE(main.waitUntil([&] {
    const auto list = controller->displays();
    return list.size() == 2 && list[0].mode == BrightnessMode::hardwareDDC && list[1].mode == BrightnessMode::hardwareDDC;
  }));
  EXPECT_DOUBLE_EQ(managedDisplays()[0].brightness, 0.4);
  EXPECT_DOUBLE_EQ(managedDisplays()[1].brightness, 1.0);
  setBrightness(right, 0.25);
  EXPECT_TRUE(test_support::waitUntil([&] { return plasma.display(2).brightness == 2500; }, std::chrono::seconds(10)));
  EXPECT_EQ(plasma.display(2).lastFlags, long(PlasmaScreenBrightness::kSuppressIndicator));
  setBrightness(left, 0.7);
  EXPECT_TRUE(test_support::waitUntil([&] { return plasma.display(1).brightness == 70; }, std::chrono::seconds(10)));
  // No table was asked of the compositor.
  EXPECT_TRUE(compositor.gammaRecord(right).tables.empty());
  // The user's own slider in Plasma's applet wins: the display's level follows it.
  const int writes = plasma.display(2).setCalls;
  plasma.userSets(2, 6000);
  EXPECT_TRUE(main.waitUntil([&] { return controller->displays()[1].brightness == 0.6; }, 15.0));
  EXPECT_EQ(plasma.display(2).setCalls, writes) << "a level was written over the user's: " << plasma.display(2).brightness;
}

// The user's own slider in Plasma's applet changes a level: the channel reads Plasma's level
// from then on, as it reads a monitor whose own buttons were pressed. A level of a finer scale
// than the channel's comes in scaled, and goes out scaled back.
TEST_F(PlasmaSixTest, ThePlasmaLevelIsReadBackAfterTheUsersOwnSlider) {
  ThreadQueue queue("ddc");
  PlasmaBrightnessChannel dell(std::make_shared<PlasmaScreenBrightness>(bus.address()), "display1", queue);
  const auto read = [&](PlasmaBrightnessChannel& channel) {
    std::promise<platform::DdcLevel> level;
    channel.readBrightness([&](platform::DdcStatus status, platform::DdcLevel found) {
      EXPECT_EQ(status, platform::DdcStatus::ok);
      level.set_value(found);
    });
    return level.get_future().get();
  };
  EXPECT_EQ(read(dell), (platform::DdcLevel{40, 100}));
  plasma.userSets(1, 25);
  EXPECT_TRUE(test_support::waitUntil([&] { return read(dell) == platform::DdcLevel{25, 100}; }, std::chrono::seconds(10)));

  PlasmaBrightnessChannel panel(std::make_shared<PlasmaScreenBrightness>(bus.address()), "display0", queue);
  EXPECT_EQ(read(panel), (platform::DdcLevel{32768, 65535}));
  std::promise<platform::DdcStatus> written;
  panel.writeBrightness(65535, [&](platform::DdcStatus status) { written.set_value(status); });
  EXPECT_EQ(written.get_future().get(), platform::DdcStatus::ok);
  EXPECT_EQ(plasma.display(0).brightness, 120000);
}

TEST(PlasmaDisplayMatch, AnOutputFindsItsPlasmaDisplayByConnectorThenProductNameThenBeingTheOnlyOne) {
  const std::vector<PlasmaDisplay> displays{{"display0", "Built-in Screen", true, 5, 10},
                                            {"display1", "Dell Inc. DELL U2720Q", false, 5, 10},
                                            {"display2", "DP-2", false, 5, 10}};
  struct Case {
    const char* connector;
    const char* product;
    bool only;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"DP-2", "DELL U2720Q", false, "display2"},
      {"HDMI-A-1", "DELL U2720Q", false, "display1"},
      // A product name that only begins the label's last word is another monitor.
      {"HDMI-A-1", "U27", false, std::nullopt},
      {"HDMI-A-1", "", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = plasmaDisplayFor(displays, c.connector, c.product, c.only);
    EXPECT_EQ(found ? std::optional<std::string>(found->dbusName) : std::nullopt, c.found) << c.connector << " " << c.product;
  }
  // The only external output and the only external Plasma display belong together.
  const std::vector<PlasmaDisplay> one{displays[0], displays[2]};
  EXPECT_EQ(plasmaDisplayFor(one, "HDMI-A-1", "", true)->dbusName, "display2");
  EXPECT_FALSE(plasmaDisplayFor(one, "HDMI-A-1", "", false));
}

// A socket that takes the connection and never answers, as a hung compositor would.
TEST(WaylandOutputClient, ACompositorThatNeverAnswersIsGivenUpOnWithinTheStartTimeout) {
  test_support::TemporaryDirectory folder("quorrel-silent");
  const std::string path = folder.path() + "/wayland-silent";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  const auto started = std::chrono::steady_clock::now();
  WaylandOutputClient client(path, {});
  EXPECT_FALSE(client.isConnected());
  EXPECT_TRUE(client.outputs().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3 * WaylandOutputClient::kRoundTripTimeout);
  close(listener);
}

}  // namespace
}  // namespace quorrel::linux_backend
