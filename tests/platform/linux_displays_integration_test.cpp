// GoogleTest comes before Xlib, whose macros (None, Bool, ...) clash with its templates.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <future>
#include <memory>

#include "display/color_temperature.h"
#include "display/display_controller.h"
#include "display/gamma_ramp.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/display/gamma_state_file.h"
#include "platform/linux/display/linux_displays.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/x11/linux_windowing.h"
#include "platform/sim/sim_platform.h"
#include "platform/support/dimmed_ramps.h"
#include "platform/support/main_thread.h"
#include "platform/support/child_process.h"
#include "platform/support/x_request_recorder.h"
#include "platform/support/xorg_dummy_server.h"
#include "platform/temp_folder.h"
#include "services/app_language.h"
#include "support/recording_level_indicator.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/randr.h>

namespace quorrel::linux_backend {
namespace {

constexpr std::size_t kDummyRampSize = 256;
// Short, so that a replaced ramp is noticed within a test's patience.
constexpr double kTableCheckInterval = 0.2;
// Long enough that no check of the ramps runs within a test.
constexpr double kNoTableCheckWithinTheTest = 3600;

// The server's red ramp for a brightness level as the display controller writes it.
std::vector<std::uint16_t> rampFor(double level) {
  const TransferTable table = makeGammaRamp(level, true);
  return resampleTable(table, kDummyRampSize);
}

std::vector<std::uint16_t> linearRamp(double top) {
  std::vector<float> table{0.0f, float(top)};
  return resampleTable(table, kDummyRampSize);
}

using Ramp = test_support::XorgDummyServer::Ramp;

using test_support::dimmedBy;
using test_support::nearlyEqual;

// Two monitors on the dummy server, the right one a JRY board without a product name, driven
// by the real display controller over the Linux displays and windowing.
class LinuxDisplaysTest : public ::testing::Test {
 protected:
  LinuxDisplaysTest() {
    server.enableOutput("DUMMY0", 1280, 800, 0, 0);
    server.enableOutput("DUMMY1", 1920, 1080, 1280, 0);
    server.setEdid("DUMMY0", test_support::makeEdid("DEL", 0xA0B1, 2020, "DELL U2720Q"));
    server.setEdid("DUMMY1", test_support::makeEdid("JRY", 0x0505, 2019, ""));
    options.displayName = server.displayName();
    // The X server's outputs, even when the tests run in a Wayland session.
    options.waylandDisplay = "";
    options.backlightRoot = "/nonexistent/quorrel-backlight";
    options.tableCheckIntervalSeconds = kTableCheckInterval;
    options.stateFolder = stateFolder.path();
    // No DDC/CI channel unless a test lays one out.
    options.ddc = {ddcTree / "sys", ddcTree / "dev"};
    left = server.outputId("DUMMY0");
    right = server.outputId("DUMMY1");
  }

  ~LinuxDisplaysTest() override {
    main.run([this] { return controller.reset(), 0; });
    main.drain();
  }

  // Creates the controller and waits for its first scan to publish both displays.
  DisplayController& start() {
    windowing = std::make_unique<LinuxWindowing>(options);
    displays = std::make_unique<LinuxDisplays>(main.dispatcher, options);
    main.run([this] {
      joined = joinDisplaysAndScreens(*displays, *windowing);
      controller = DisplayController::create(
          {main.dispatcher, sim.settings, *windowing, *displays, routingBox, indicator, language});
      return 0;
    });
    EXPECT_TRUE(waitForDisplayCount(2));
    return *controller;
  }

  bool waitForDisplayCount(std::size_t count) {
    return main.waitUntil([&] { return controller->displays().size() == count; });
  }

  ManagedDisplay display(std::uint32_t id) {
    return main.run([&] {
      for (const ManagedDisplay& d : controller->displays())
        if (d.id == id) return d;
      return ManagedDisplay{};
    });
  }

  void setBrightness(std::uint32_t id, double level) {
    main.run([&] { return controller->setBrightness(id, level, false), 0; });
  }

  bool waitForRamp(const std::string& output, const std::vector<std::uint16_t>& ramp) {
    return main.waitUntil([&] { return server.redGamma(output) == ramp; });
  }

  void movePointer(int x, int y) {
    XWarpPointer(pointer.get(), None, pointer.root(), 0, 0, 0, 0, x, y);
    XSync(pointer.get(), False);
  }

  std::optional<std::uint32_t> idUnderPointer() {
    return main.run([&] {
      const auto display = controller->displayUnderMouse();
      return display ? std::optional(display->id) : std::nullopt;
    });
  }

  bool waitForRampNear(const std::string& output, const Ramp& ramp) {
    return main.waitUntil([&] { return nearlyEqual(server.gamma(output), ramp); });
  }

  test_support::XorgDummyServer server;
  test_support::TemporaryDirectory stateFolder{"quorrel-state"};
  test_support::TempFolder ddcTree;
  DesktopOptions options;
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  test_support::MainThread main;
  sim::SimPlatform sim{main.dispatcher};
  AppLanguage language{sim.settings, sim.system};
  AtomicRoutingBox routingBox;
  test_support::RecordingLevelIndicator indicator;
  std::unique_ptr<LinuxWindowing> windowing;
  std::unique_ptr<LinuxDisplays> displays;
  std::vector<Subscription> joined;
  std::shared_ptr<DisplayController> controller;
  XDisplay pointer{server.displayName()};
};

TEST_F(LinuxDisplaysTest, OutputsAreNamedFromTheirEdidAndAgreeWithTheScreens) {
  start();
  const std::vector<ManagedDisplay> list = main.run([&] { return controller->displays(); });
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, left);
  EXPECT_EQ(list[0].name, "DELL U2720Q");
  EXPECT_EQ(list[0].subtitle, "DEL \u00B7 1280\u00D7800");
  EXPECT_EQ(list[1].id, right);
  EXPECT_EQ(list[1].name, "5K iMac Display");
  EXPECT_EQ(list[1].subtitle, "JRY \u00B7 TYPE C \u00B7 5K");
  EXPECT_EQ(displays->bounds(right), (Rect{1280, 0, 1920, 1080}));
  EXPECT_EQ(displays->modelNumber(right), 0x0505u);
  EXPECT_NE(displays->vendorNumber(right), displays->vendorNumber(left));

  const auto screens = main.run([&] { return windowing->screens(); });
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].number, left);
  EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1280, 800}));
  EXPECT_EQ(screens[1].number, right);
  // Screen coordinates grow upwards from the main screen's bottom edge.
  EXPECT_EQ(screens[1].frame, (Rect{1280, -280, 1920, 1080}));

  // The pointer over the right monitor: a brightness key steps that one.
  movePointer(1500, 300);
  EXPECT_EQ(idUnderPointer(), right);
  main.run([&] { return controller->handleBrightnessKey(false, false); });
  EXPECT_DOUBLE_EQ(display(right).brightness, 1.0 - DisplayController::kKeyStep);
  EXPECT_DOUBLE_EQ(display(left).brightness, 1.0);
}

// What a key costs on the wire once it reached the controller: the pointer's position, the ramp
// and the sync that makes it seen; the screens come from what was read before. They follow a
// monitor plugged in and taken away again.
TEST_F(LinuxDisplaysTest, AKeyPressAsksOnlyForThePointerAndSetsTheRampWhileTheScreensFollowThePlugs) {
  options.tableCheckIntervalSeconds = kNoTableCheckWithinTheTest;
  start();
  test_support::XRequestRecorder recorder(server.displayName());
  ASSERT_TRUE(recorder.isRecording());
  using test_support::XRequest;
  const std::uint8_t randr = recorder.extensionOpcode("RANDR");
  movePointer(1500, 300);
  // The first dimming of an output reads the ramp it shows, to give it back at full brightness.
  main.run([&] { return controller->handleBrightnessKey(false, false); });
  recorder.clear();
  main.run([&] { return controller->handleBrightnessKey(false, false); });
  EXPECT_EQ(recorder.take(), (std::vector<XRequest>{{X_QueryPointer, 0}, {randr, X_RRSetCrtcGamma}, {X_GetInputFocus, 0}}));
  EXPECT_DOUBLE_EQ(display(right).brightness, 1.0 - 2 * DisplayController::kKeyStep);

  server.enableOutput("DUMMY2", 800, 600, 3200, 0);
  ASSERT_TRUE(waitForDisplayCount(3));
  movePointer(3500, 300);
  EXPECT_EQ(idUnderPointer(), server.outputId("DUMMY2"));
  // The server moves the pointer off an output it takes away.
  server.disableOutput("DUMMY2");
  ASSERT_TRUE(waitForDisplayCount(2));
  const auto names = main.run([&] {
    std::vector<std::string> list;
    for (const platform::ScreenInfo& screen : windowing->screens()) list.push_back(screen.outputName);
    return list;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"DUMMY0", "DUMMY1"}));
  movePointer(100, 100);
  EXPECT_EQ(idUnderPointer(), left);
}

TEST_F(LinuxDisplaysTest, AKeyThatCarriesThePointerAsksTheServerOnlyToSetTheRampOfTheDisplayItWasPressedOn) {
  options.tableCheckIntervalSeconds = kNoTableCheckWithinTheTest;
  start();
  test_support::XRequestRecorder recorder(server.displayName());
  ASSERT_TRUE(recorder.isRecording());
  using test_support::XRequest;
  const std::uint8_t randr = recorder.extensionOpcode("RANDR");
  // The key went down on the right monitor; the pointer has moved on to the left one since.
  const Point keyPointer{1500, 300};
  movePointer(100, 100);
  main.run([&] { return controller->handleBrightnessKeyAt(false, false, keyPointer); });
  recorder.clear();
  main.run([&] { return controller->handleBrightnessKeyAt(false, false, keyPointer); });
  EXPECT_EQ(recorder.take(), (std::vector<XRequest>{{randr, X_RRSetCrtcGamma}, {X_GetInputFocus, 0}}));
  EXPECT_DOUBLE_EQ(display(right).brightness, 1.0 - 2 * DisplayController::kKeyStep);
  EXPECT_DOUBLE_EQ(display(left).brightness, 1.0);
}

TEST_F(LinuxDisplaysTest, WhatWasReadOfTheServerIsReadAgainAfterARandrEvent) {
  start();
  ASSERT_EQ(displays->modelNumber(right), 0x0505u);
  // A new board on the same connector: only the EDID property changes.
  server.setEdid("DUMMY1", test_support::makeEdid("JRY", 0x0606, 2021, "TYPE C"));
  EXPECT_TRUE(main.waitUntil([&] { return displays->modelNumber(right) == 0x0606u; }));
  // A new mode: the bounds and the pixel size follow.
  server.enableOutput("DUMMY1", 1600, 900, 1280, 0);
  EXPECT_TRUE(main.waitUntil([&] { return displays->pixelsWide(right) == 1600u; }));
  EXPECT_EQ(displays->bounds(right), (Rect{1280, 0, 1600, 900}));
  // And a table write still reaches the CRTC with its ramp size.
  setBrightness(right, 0.5);
  EXPECT_EQ(server.redGamma("DUMMY1"), rampFor(0.5));
}

TEST_F(LinuxDisplaysTest, ServerRampFollowsTheBrightness) {
  // Full brightness is the output's own ramp, the one it showed before the program dimmed it.
  const std::vector<std::uint16_t> own = server.redGamma("DUMMY1");
  start();
  for (double level : {0.5, 0.05, 1.0}) {
    setBrightness(right, level);
    EXPECT_EQ(server.redGamma("DUMMY1"), level < 1.0 ? rampFor(level) : own) << level;
  }
  setBrightness(left, 0.3);
  EXPECT_EQ(server.redGamma("DUMMY0"), rampFor(0.3));
  EXPECT_EQ(server.redGamma("DUMMY1"), own);
}

TEST_F(LinuxDisplaysTest, OutputTurnedOffAndOnIsRediscoveredWithItsRamp) {
  start();
  setBrightness(right, 0.4);
  server.disableOutput("DUMMY1");
  ASSERT_TRUE(waitForDisplayCount(1));
  // The server forgets the ramp while the CRTC is off (or another program took it meanwhile).
  server.enableOutput("DUMMY1", 1920, 1080, 1280, 0);
  server.setGamma("DUMMY1", linearRamp(1.0));
  ASSERT_TRUE(waitForDisplayCount(2));
  EXPECT_DOUBLE_EQ(display(right).brightness, 0.4);
  EXPECT_TRUE(waitForRamp("DUMMY1", rampFor(0.4)));
}

TEST_F(LinuxDisplaysTest, RampReplacedByAnotherProgramIsWrittenAgain) {
  start();
  setBrightness(right, 0.5);
  server.setGamma("DUMMY1", linearRamp(1.0));
  EXPECT_TRUE(waitForRamp("DUMMY1", rampFor(0.5)));
}

TEST_F(LinuxDisplaysTest, FullBrightnessPutsBackTheRampFromBeforeTheDimmingAndThenLeavesTheOutputAlone) {
  // A night light's ramp, set before the program dims.
  const std::vector<std::uint16_t> nightLight = linearRamp(0.8);
  server.setGamma("DUMMY1", nightLight);
  start();
  setBrightness(right, 0.5);
  // Dimmed on top of the night light.
  ASSERT_TRUE(nearlyEqual(server.gamma("DUMMY1"), dimmedBy(Ramp{nightLight, nightLight, nightLight}, 0.5)));
  setBrightness(right, 1.0);
  EXPECT_EQ(server.redGamma("DUMMY1"), nightLight);
  // The night light moves on; at full brightness nothing is asserted, and the quit restores
  // nothing over it.
  const std::vector<std::uint16_t> later = linearRamp(0.7);
  server.setGamma("DUMMY1", later);
  std::this_thread::sleep_for(std::chrono::duration<double>(3 * kTableCheckInterval));
  main.run([&] { return controller->reapplyGamma(), 0; });
  main.drain();
  EXPECT_EQ(server.redGamma("DUMMY1"), later);
  main.run([&] { return controller->restoreColorSettings(), 0; });
  EXPECT_EQ(server.redGamma("DUMMY1"), later);
  // Dimming again takes the ramp shown then as the original.
  displays->setTransferTable(right, std::vector<float>{0.0f, 0.5f}, std::vector<float>{0.0f, 0.5f},
                             std::vector<float>{0.0f, 0.5f});
  displays->restoreColorSettings();
  EXPECT_EQ(server.redGamma("DUMMY1"), later);
}

// The server's ramp for a level under a night light's white.
Ramp tintedRampFor(double level, const WhitePoint& white) {
  const TransferTable curve = makeGammaRamp(level, true);
  return Ramp{resampleTable(tinted(curve, white.red), kDummyRampSize),
              resampleTable(tinted(curve, white.green), kDummyRampSize),
              resampleTable(tinted(curve, white.blue), kDummyRampSize)};
}

TEST_F(LinuxDisplaysTest, TheRampIsTheDimmingTimesTheNightLightsWhite) {
  const Ramp own = server.gamma("DUMMY0");
  start();
  setBrightness(right, 0.5);
  const WhitePoint warm = whitePoint(4000);
  main.run([&] { return controller->setWhitePoint(warm, false), 0; });
  EXPECT_EQ(server.gamma("DUMMY1"), tintedRampFor(0.5, warm));
  EXPECT_EQ(server.gamma("DUMMY0"), tintedRampFor(1.0, warm));
  // Back at the neutral white the undimmed output shows its own ramp again.
  main.run([&] { return controller->setWhitePoint(WhitePoint{}, false), 0; });
  EXPECT_EQ(server.gamma("DUMMY0"), own);
  EXPECT_EQ(server.redGamma("DUMMY1"), rampFor(0.5));
}

TEST_F(LinuxDisplaysTest, AnotherProgramsRampCountsAsForeignColoursAndTheProgramsOwnDoesNot) {
  server.setGammaCorrection("DUMMY1", "1:0.8:0.6");
  start();
  EXPECT_TRUE(main.run([&] { return displays->showsForeignColors(right); }));
  EXPECT_FALSE(main.run([&] { return displays->showsForeignColors(left); }));
  setBrightness(left, 0.4);
  setBrightness(right, 0.4);
  EXPECT_FALSE(main.run([&] { return displays->showsForeignColors(left); })) << "the dimmed ramp is the program's";
  EXPECT_TRUE(main.run([&] { return displays->showsForeignColors(right); }));
}

TEST_F(LinuxDisplaysTest, AStartAfterAKillKnowsItsOwnRampAndQuitPutsTheOriginalBack) {
  const std::vector<std::uint16_t> calibrated = linearRamp(0.9);
  server.setGamma("DUMMY1", calibrated);
  {
    LinuxDisplays killed(main.dispatcher, options);
    ASSERT_EQ(killed.setTransferTable(right, std::vector<float>{0.0f, 0.4f}, std::vector<float>{0.0f, 0.4f},
                                      std::vector<float>{0.0f, 0.4f}),
              0);
    // It ends without its quit step, as a killed program does.
  }
  ASSERT_NE(server.redGamma("DUMMY1"), calibrated);
  LinuxDisplays next(main.dispatcher, options);
  next.restoreColorSettings();
  EXPECT_EQ(server.redGamma("DUMMY1"), calibrated);
}

TEST_F(LinuxDisplaysTest, ADarkOriginalStoredOrFoundOnScreenIsNeverPutBack) {
  const std::vector<std::uint16_t> identity = linearRamp(1.0);
  const std::vector<float> dim{0.0f, 0.4f};
  const std::string stateFile = stateFolder.path() + "/" + gammaStateFileName(server.displayName());
  {
    LinuxDisplays killed(main.dispatcher, options);
    ASSERT_EQ(killed.setTransferTable(right, dim, dim, dim), 0);
  }
  // The record's original turns black, its digests still naming the ramp on screen.
  std::string record = test_support::TempFolder::read(stateFile);
  const std::string rampText = record.substr(record.find("\"red\":\"") + 7, kDummyRampSize * 4);
  for (std::size_t at = record.find(rampText); at != std::string::npos; at = record.find(rampText)) {
    record.replace(at, rampText.size(), std::string(rampText.size(), '0'));
  }
  test_support::TempFolder::write(stateFile, record);
  {
    LinuxDisplays next(main.dispatcher, options);
    next.restoreColorSettings();
    EXPECT_EQ(server.redGamma("DUMMY1"), identity);
    EXPECT_TRUE(std::filesystem::exists(stateFile + ".bad"));
  }
  // A black ramp on screen at the first dimming is no original either.
  server.setGamma("DUMMY1", std::vector<std::uint16_t>(kDummyRampSize, 0));
  LinuxDisplays displays(main.dispatcher, options);
  ASSERT_EQ(displays.setTransferTable(right, dim, dim, dim), 0);
  const std::vector<float> full{0.0f, 1.0f};
  ASSERT_EQ(displays.setTransferTable(right, full, full, full), 0);
  EXPECT_EQ(server.redGamma("DUMMY1"), identity);
}

// A black ramp put in place of the dimmed one is no base to dim on or to return to.
TEST_F(LinuxDisplaysTest, ABlackRampThatReplacesTheDimmedRampIsNotTakenAsItsBase) {
  start();
  setBrightness(right, 0.5);
  ASSERT_EQ(server.redGamma("DUMMY1"), rampFor(0.5));
  server.setGamma("DUMMY1", std::vector<std::uint16_t>(kDummyRampSize, 0));
  EXPECT_TRUE(waitForRamp("DUMMY1", rampFor(0.5)));
  setBrightness(right, 1.0);
  EXPECT_EQ(server.redGamma("DUMMY1"), linearRamp(1.0));
}

// A night light that replaces the dimmed ramp (here xrandr's, as redshift sets one) is the new
// base: the dimming goes on top of it, keeping its colour, and never on top of the program's own
// last ramp. A display reset to the identity gives the plain dimmed ramp again.
TEST_F(LinuxDisplaysTest, ANightLightThatReplacesTheDimmedRampBecomesItsBase) {
  // The same night light on the undimmed left output shows what it sets.
  server.setGammaCorrection("DUMMY0", "1:0.8:0.6");
  const Ramp nightLight = server.gamma("DUMMY0");
  ASSERT_NE(nightLight.green, nightLight.red);
  start();
  setBrightness(right, 0.5);
  server.setGammaCorrection("DUMMY1", "1:0.8:0.6");
  EXPECT_TRUE(waitForRampNear("DUMMY1", dimmedBy(nightLight, 0.5)));
  for (double level : {0.9375, 0.2}) {
    setBrightness(right, level);
    EXPECT_TRUE(nearlyEqual(server.gamma("DUMMY1"), dimmedBy(nightLight, level))) << level;
  }
  // Full brightness shows the night light, not the ramp from before it.
  setBrightness(right, 1.0);
  EXPECT_EQ(server.gamma("DUMMY1"), nightLight);

  setBrightness(right, 0.5);
  server.setGammaCorrection("DUMMY1", "1:1:1");
  EXPECT_TRUE(waitForRamp("DUMMY1", rampFor(0.5)));
  EXPECT_EQ(server.gamma("DUMMY1").blue, rampFor(0.5));
  // And the quit puts back the night light set last.
  server.setGammaCorrection("DUMMY1", "1:0.8:0.6");
  EXPECT_TRUE(waitForRampNear("DUMMY1", dimmedBy(nightLight, 0.5)));
  main.run([&] { return controller->restoreColorSettings(), 0; });
  EXPECT_EQ(server.gamma("DUMMY1"), nightLight);
}

// Once the check has run a few times, it compares the ramps it asked for ahead: a replacement
// is still noticed, and the program's own later writes are not taken for one.
TEST_F(LinuxDisplaysTest, RampReplacedWhileWatchedForAWhileIsWrittenAgain) {
  start();
  setBrightness(right, 0.5);
  std::this_thread::sleep_for(std::chrono::duration<double>(3 * kTableCheckInterval));
  setBrightness(right, 0.6);
  std::this_thread::sleep_for(std::chrono::duration<double>(3 * kTableCheckInterval));
  EXPECT_EQ(server.redGamma("DUMMY1"), rampFor(0.6));
  server.setGamma("DUMMY1", linearRamp(1.0));
  EXPECT_TRUE(waitForRamp("DUMMY1", rampFor(0.6)));
}

TEST_F(LinuxDisplaysTest, QuitPutsBackTheRampsFoundAtStart) {
  // A calibration another tool set before the program started.
  const std::vector<std::uint16_t> calibrated = linearRamp(0.9);
  server.setGamma("DUMMY1", calibrated);
  const std::vector<std::uint16_t> leftAtStart = server.redGamma("DUMMY0");
  start();
  setBrightness(right, 0.3);
  setBrightness(left, 0.6);
  main.run([&] { return controller->restoreColorSettings(), 0; });
  EXPECT_EQ(server.redGamma("DUMMY1"), calibrated);
  EXPECT_EQ(server.redGamma("DUMMY0"), leftAtStart);
  // Nothing dims again afterwards, not even a check that finds the ramps changed.
  std::this_thread::sleep_for(std::chrono::duration<double>(3 * kTableCheckInterval));
  main.drain();
  EXPECT_EQ(server.redGamma("DUMMY1"), calibrated);
}

TEST_F(LinuxDisplaysTest, MonitorsAreMatchedToTheirDdcChannelsByTheOutputsEdid) {
  namespace fs = std::filesystem;
  // The Dell's connector has a bus whose node is no I2C adapter, so its monitor never answers;
  // the board's bus has no node, as without the i2c-dev module.
  auto connector = [&](const std::string& name, const std::vector<std::uint8_t>& edid, const std::string& adapter) {
    const std::string dir = ddcTree / ("sys/class/drm/" + name);
    fs::create_directories(dir);
    fs::create_directories(ddcTree / ("sys/devices/pci0000:00/" + adapter));
    test_support::TempFolder::write(dir + "/edid", std::string(edid.begin(), edid.end()));
    fs::create_directory_symlink("../../../devices/pci0000:00/" + adapter, dir + "/ddc");
  };
  connector("card0-DP-1", test_support::makeEdid("DEL", 0xA0B1, 2020, "DELL U2720Q"), "i2c-5");
  connector("card0-DP-2", test_support::makeEdid("JRY", 0x0505, 2019, ""), "i2c-7");
  fs::create_directories(ddcTree / "dev");
  fs::create_symlink("/dev/null", ddcTree / "dev/i2c-5");

  start();
  EXPECT_TRUE(main.waitUntil([&] {
    for (const ManagedDisplay& d : controller->displays()) {
      if (d.id == right) return d.ddcAccess == DdcAccessProblem::driverMissing;
    }
    return false;
  }));
  EXPECT_EQ(display(right).mode, BrightnessMode::smoothGamma);
  EXPECT_EQ(display(left).mode, BrightnessMode::smoothGamma);
  EXPECT_EQ(display(left).ddcAccess, DdcAccessProblem::none);

  auto queue = main.dispatcher.makeSerialQueue("com.tovarek.quorrel.ddc");
  std::promise<std::vector<platform::DdcAccess>> found;
  queue->post([&] {
    std::vector<platform::DdcAccess> access;
    for (std::uint32_t id : {left, right, right + left + 1000}) access.push_back(displays->openDdcChannel(id, *queue).access);
    found.set_value(access);
  });
  EXPECT_EQ(found.get_future().get(), (std::vector<platform::DdcAccess>{platform::DdcAccess::opened,
                                                                         platform::DdcAccess::driverMissing,
                                                                         platform::DdcAccess::unavailable}));
}

TEST_F(LinuxDisplaysTest, TwoMonitorsOfOneModelAreToldApartByTheirConnectorIds) {
  namespace fs = std::filesystem;
  // Two monitors of one model without serial numbers; the X outputs are not named like the
  // kernel's connectors. DP-3's bus has a node and DP-1's has none, which tells which was found.
  const auto twin = test_support::makeEdid("DEL", 0xA0B1, 2020, "DELL U2720Q");
  auto connector = [&](const std::string& name, std::uint32_t id, const std::string& adapter) {
    const std::string dir = ddcTree / ("sys/class/drm/" + name);
    fs::create_directories(dir);
    fs::create_directories(ddcTree / ("sys/devices/pci0000:00/" + adapter));
    test_support::TempFolder::write(dir + "/edid", std::string(twin.begin(), twin.end()));
    test_support::TempFolder::write(dir + "/connector_id", std::to_string(id) + "\n");
    fs::create_directory_symlink("../../../devices/pci0000:00/" + adapter, dir + "/ddc");
  };
  connector("card0-DP-1", 90, "i2c-5");
  connector("card0-DP-3", 95, "i2c-7");
  fs::create_directories(ddcTree / "dev");
  fs::create_symlink("/dev/null", ddcTree / "dev/i2c-7");
  server.setEdid("DUMMY1", twin);

  auto queue = main.dispatcher.makeSerialQueue("com.tovarek.quorrel.ddc");
  auto access = [&] {
    std::promise<std::vector<platform::DdcAccess>> found;
    queue->post([&] {
      found.set_value({displays->openDdcChannel(left, *queue).access, displays->openDdcChannel(right, *queue).access});
    });
    return found.get_future().get();
  };
  start();
  ASSERT_TRUE(main.waitUntil([&] { return displays->modelNumber(right) == 0xA0B1u; }));
  // Without connector ids nothing tells them apart, and nothing is guessed.
  EXPECT_EQ(access(), (std::vector<platform::DdcAccess>(2, platform::DdcAccess::unavailable)));

  server.setConnectorId("DUMMY0", 95);
  server.setConnectorId("DUMMY1", 90);
  EXPECT_TRUE(main.waitUntil([&] {
    return access() == std::vector<platform::DdcAccess>{platform::DdcAccess::opened, platform::DdcAccess::driverMissing};
  }));
}

}  // namespace
}  // namespace quorrel::linux_backend
