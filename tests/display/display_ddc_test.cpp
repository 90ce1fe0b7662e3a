#include <gtest/gtest.h>

#include <cmath>

#include <future>
#include <thread>

#include "base/thread_dispatch.h"
#include "display/ddc_levels.h"
#include "display/gamma_ramp.h"
#include "display_fixture.h"
#include "services/diagnostic_log.h"
#include "support/wait_until.h"

namespace quorrel {
namespace {

using platform::DdcAccess;
using platform::DdcStatus;

// A laptop with two monitors, of which the Dell takes its backlight over DDC/CI: level 30 of 80.
struct DdcMachine : test_support::DisplayFixture {
  static constexpr std::uint16_t kMaximum = 80;
  sim::LaptopWithTwoMonitors laptop;
  sim::SimDdcMonitors& monitors = sim.displays.ddc();

  DdcMachine() {
    laptop = sim::addLaptopWithTwoMonitors(sim);
    sim.windowing.setMouseLocation(Point{-500, -500});
    monitors.addMonitor(laptop.dell, 30, kMaximum);
  }
  // Starts the controller and lets the probe answer.
  void startAndProbe() {
    start();
    dispatch.advance(DDCBridge::kProbeTimeout);
  }
  // Lets the monitor take what was asked of it.
  void settle() { dispatch.advance(DdcWriteScheduler::kMinWriteInterval + std::chrono::milliseconds(100)); }
  std::vector<std::uint16_t> commandLevels() const {
    std::vector<std::uint16_t> levels;
    for (const auto& c : monitors.commands(laptop.dell)) levels.push_back(c.level);
    return levels;
  }
  std::uint16_t monitorLevel() const { return monitors.level(laptop.dell).value_or(0); }
};

struct DisplayDdcTest : ::testing::Test, DdcMachine {};

TEST_F(DisplayDdcTest, DiscoveryPicksHardwareWithTheReportedMaximumAndTheMonitorsLevel) {
  startAndProbe();
  const ManagedDisplay& dell = display(laptop.dell);
  EXPECT_EQ(dell.mode, BrightnessMode::hardwareDDC);
  EXPECT_EQ(dell.ddcMax, kMaximum);
  EXPECT_DOUBLE_EQ(dell.brightness, 30.0 / kMaximum);
  EXPECT_EQ(dell.ddcAccess, DdcAccessProblem::none);
  // The LG has no monitor answering and stays as it was; the probe read once and wrote nothing.
  EXPECT_EQ(display(laptop.lg).mode, BrightnessMode::smoothGamma);
  EXPECT_EQ(monitors.reads(laptop.dell), 1);
  EXPECT_TRUE(monitors.commands(laptop.dell).empty());
  EXPECT_FALSE(sim.displays.transferTable(laptop.dell).has_value());
  // The channel was opened on the DDC queue, not on the main thread or the scan's queue.
  EXPECT_EQ(monitors.opens(laptop.dell), 1);
  EXPECT_EQ(monitors.opensOffTheirQueue(laptop.dell), 0);
}

TEST_F(DisplayDdcTest, AMonitorThatDoesNotAnswerStaysSoftwareDimmedSilently) {
  const struct {
    const char* name;
    void (*breakIt)(sim::SimDdcMonitors&, platform::DisplayID);
  } cases[] = {
      {"no answer", [](sim::SimDdcMonitors& m, platform::DisplayID d) { m.stopAnswering(d); }},
      {"bad replies", [](sim::SimDdcMonitors& m, platform::DisplayID d) { m.stopAnswering(d, DdcStatus::badReply); }},
      {"unplugged", [](sim::SimDdcMonitors& m, platform::DisplayID d) { m.unplug(d); }},
  };
  for (const auto& c : cases) {
    DdcMachine f;
    c.breakIt(f.monitors, f.laptop.dell);
    DiagnosticLogCapture log;
    f.startAndProbe();
    const ManagedDisplay& dell = f.display(f.laptop.dell);
    EXPECT_EQ(dell.mode, BrightnessMode::smoothGamma) << c.name;
    EXPECT_EQ(dell.ddcAccess, DdcAccessProblem::none) << c.name;
    EXPECT_TRUE(log.messages().empty()) << c.name;
  }
}

TEST_F(DisplayDdcTest, TheProbeRetriesWithinItsTimeOutAndAGivenUpMonitorIsFoundAtTheNextScan) {
  DdcMachine retried;
  retried.monitors.failAttempts(retried.laptop.dell, 3, DdcStatus::noAnswer);
  retried.startAndProbe();
  EXPECT_EQ(retried.display(retried.laptop.dell).mode, BrightnessMode::hardwareDDC);

  monitors.stopAnswering(laptop.dell);
  startAndProbe();
  EXPECT_EQ(display(laptop.dell).mode, BrightnessMode::smoothGamma);
  monitors.resumeAnswering(laptop.dell);
  dispatch.advance(std::chrono::seconds(5));
  EXPECT_EQ(display(laptop.dell).mode, BrightnessMode::smoothGamma);
  controller->refreshDisplays();
  dispatch.advance(DDCBridge::kProbeTimeout);
  EXPECT_EQ(display(laptop.dell).mode, BrightnessMode::hardwareDDC);
}

TEST_F(DisplayDdcTest, AChannelThatCannotBeOpenedSaysWhy) {
  const struct {
    DdcAccess access;
    DdcAccessProblem problem;
  } cases[] = {
      {DdcAccess::driverMissing, DdcAccessProblem::driverMissing},
      {DdcAccess::permissionDenied, DdcAccessProblem::permissionDenied},
  };
  for (const auto& c : cases) {
    DdcMachine f;
    f.monitors.setAccess(f.laptop.dell, c.access);
    f.startAndProbe();
    EXPECT_EQ(f.display(f.laptop.dell).mode, BrightnessMode::smoothGamma);
    EXPECT_EQ(f.display(f.laptop.dell).ddcAccess, c.problem);
    EXPECT_EQ(f.display(f.laptop.lg).ddcAccess, DdcAccessProblem::none);

    // Once allowed, a rescan finds the monitor and the line goes.
    f.monitors.setAccess(f.laptop.dell, DdcAccess::opened);
    f.controller->refreshDisplays();
    f.dispatch.advance(DDCBridge::kProbeTimeout);
    EXPECT_EQ(f.display(f.laptop.dell).mode, BrightnessMode::hardwareDDC);
    EXPECT_EQ(f.display(f.laptop.dell).ddcAccess, DdcAccessProblem::none);
  }
}

TEST_F(DisplayDdcTest, SliderAndPresetsSetTheBacklightScaledToTheMaximum) {
  startAndProbe();
  controller->setBrightness(laptop.dell, 0.33, false);
  settle();
  // round(0.33 × 80) = 26.
  EXPECT_EQ(monitorLevel(), 26);
  EXPECT_TRUE(indicator.calls.empty());

  controller->setBrightness(laptop.dell, 0.75, true);
  settle();
  EXPECT_EQ(monitorLevel(), 60);
  ASSERT_EQ(indicator.calls.size(), 1u);
  EXPECT_DOUBLE_EQ(indicator.calls[0].value, 0.75);
  // Nothing dims the picture and nothing is read back per write.
  EXPECT_FALSE(sim.displays.transferTable(laptop.dell).has_value());
  EXPECT_EQ(monitors.reads(laptop.dell), 1);
  EXPECT_EQ(commandLevels(), (std::vector<std::uint16_t>{26, 60}));
}

TEST_F(DisplayDdcTest, ADragAt120HertzCostsAtMostFourWritesASecondAndEndsOnItsLastLevel) {
  startAndProbe();
  const int steps = 5 * 120;
  for (int i = 0; i < steps; ++i) {
    controller->setBrightness(laptop.dell, 1.0 - 0.9 * i / (steps - 1), false);
    dispatch.advance(1.0 / 120);
  }
  settle();
  const auto commands = monitors.commands(laptop.dell);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().level, std::lround(0.1 * kMaximum));
  for (std::size_t i = 0, j = 0; i < commands.size(); ++i) {
    while (commands[j].at + 1.0 <= commands[i].at) ++j;
    EXPECT_LE(i - j + 1, 4u) << "at " << commands[i].at;
  }
}

TEST_F(DisplayDdcTest, KeysStepTheBacklight) {
  startAndProbe();
  pointAt(laptop.dell);
  controller->setBrightness(laptop.dell, 0.5, false);
  EXPECT_TRUE(controller->handleBrightnessKey(false, false));
  settle();
  EXPECT_DOUBLE_EQ(display(laptop.dell).brightness, 0.5 - DisplayController::kKeyStep);
  EXPECT_EQ(monitorLevel(), 35);
  EXPECT_TRUE(controller->handleBrightnessKey(true, true));
  settle();
  EXPECT_EQ(monitorLevel(), std::lround((0.5 - DisplayController::kKeyStep + DisplayController::kFineKeyStep) * 80));
}

TEST_F(DisplayDdcTest, TheCombinedRangeHandsOverFromBacklightToDimmingWithoutAJump) {
  startAndProbe();
  controller->setCombinedRange(laptop.dell, true);
  settle();
  // The backlight stays where it was: 30 of 80 is 0.375 of its range, above the hand-over.
  EXPECT_TRUE(display(laptop.dell).ddcCombinedRange);
  EXPECT_DOUBLE_EQ(display(laptop.dell).brightness, kCombinedHandOverLevel + 0.375 * (1 - kCombinedHandOverLevel));
  EXPECT_EQ(monitorLevel(), 30);

  const struct {
    double level;
    std::uint16_t backlight;
    float tableTop;
  } cases[] = {
      {1.0, 80, 1.0f},
      {0.75, 40, 1.0f},
      {kCombinedHandOverLevel + 0.001, 0, 1.0f},
      {kCombinedHandOverLevel, 0, 1.0f},
      {kCombinedHandOverLevel - 0.001, 0, makeGammaRamp(0.998, true).back()},
      {0.25, 0, makeGammaRamp(0.5, true).back()},
      {0.05, 0, makeGammaRamp(0.1, true).back()},
  };
  for (const auto& c : cases) {
    controller->setBrightness(laptop.dell, c.level, false);
    settle();
    EXPECT_EQ(monitorLevel(), c.backlight) << c.level;
    EXPECT_FLOAT_EQ(tableTop(laptop.dell).value_or(1.0f), c.tableTop) << c.level;
  }
  // Just below the hand-over the picture is all but undimmed: no jump.
  EXPECT_GT(makeGammaRamp(0.998, true).back(), 0.995f);
}

TEST_F(DisplayDdcTest, KeysStepThroughBothPartsOfTheCombinedRange) {
  startAndProbe();
  controller->setCombinedRange(laptop.dell, true);
  pointAt(laptop.dell);
  controller->setBrightness(laptop.dell, kCombinedHandOverLevel + DisplayController::kKeyStep, false);
  settle();
  EXPECT_EQ(monitorLevel(), std::lround(DisplayController::kKeyStep / (1 - kCombinedHandOverLevel) * 80));
  ASSERT_TRUE(controller->handleBrightnessKey(false, false));
  ASSERT_TRUE(controller->handleBrightnessKey(false, false));
  settle();
  EXPECT_DOUBLE_EQ(display(laptop.dell).brightness, kCombinedHandOverLevel - DisplayController::kKeyStep);
  EXPECT_EQ(monitorLevel(), 0);
  EXPECT_LT(tableTop(laptop.dell).value_or(1.0f), 1.0f);
  ASSERT_TRUE(controller->handleBrightnessKey(true, false));
  ASSERT_TRUE(controller->handleBrightnessKey(true, false));
  settle();
  EXPECT_EQ(monitorLevel(), std::lround(DisplayController::kKeyStep / (1 - kCombinedHandOverLevel) * 80));
  EXPECT_FLOAT_EQ(tableTop(laptop.dell).value_or(1.0f), 1.0f);
}

TEST_F(DisplayDdcTest, TheCombinedRangeIsKeptPerDisplayAcrossRestartsWithItsDimmedLevel) {
  startAndProbe();
  controller->setCombinedRange(laptop.dell, true);
  controller->setBrightness(laptop.dell, 0.3, false);
  settle();
  controller.reset();
  dispatch.runUntilIdle();

  startAndProbe();
  const ManagedDisplay& dell = display(laptop.dell);
  EXPECT_TRUE(dell.ddcCombinedRange);
  // The backlight at its minimum stands for the saved level of the dimmed part.
  EXPECT_DOUBLE_EQ(dell.brightness, 0.3);
  EXPECT_FLOAT_EQ(tableTop(laptop.dell).value_or(1.0f), makeGammaRamp(0.3 / kCombinedHandOverLevel, true).back());

  // Switching it off keeps the backlight and drops the dimming.
  controller->setCombinedRange(laptop.dell, false);
  settle();
  EXPECT_FALSE(display(laptop.dell).ddcCombinedRange);
  EXPECT_FLOAT_EQ(tableTop(laptop.dell).value_or(1.0f), 1.0f);
  EXPECT_EQ(monitorLevel(), 0);
}

TEST_F(DisplayDdcTest, AfterWakeTheLevelIsReappliedAndAfterReconfigurationTheMonitorsIsTaken) {
  startAndProbe();
  controller->setBrightness(laptop.dell, 0.5, false);
  settle();
  // Out of standby the monitor shows its own level: ours is brought back.
  monitors.pressButtonsTo(laptop.dell, 60);
  sim.displays.wake();
  dispatch.advance(DisplayController::kWakeDelay);
  dispatch.advance(DDCBridge::kProbeTimeout);
  EXPECT_DOUBLE_EQ(display(laptop.dell).brightness, 0.5);
  EXPECT_EQ(monitorLevel(), 40);

  // Later, levels set with its buttons are the user's again.
  monitors.pressButtonsTo(laptop.dell, 20);
  sim.displays.reconfigure(laptop.lg, platform::reconfiguration::kAdd);
  dispatch.advance(DisplayController::kReconfigurationDelay);
  dispatch.advance(DDCBridge::kProbeTimeout);
  EXPECT_DOUBLE_EQ(display(laptop.dell).brightness, 20.0 / kMaximum);
  EXPECT_EQ(monitorLevel(), 20);
  // The channel stayed open through both.
  EXPECT_EQ(monitors.opens(laptop.dell), 1);
}

TEST_F(DisplayDdcTest, TheMonitorsButtonsArePickedUpByThePollOnlyWhileIdle) {
  startAndProbe();
  monitors.pressButtonsTo(laptop.dell, 70);
  dispatch.advance(DDCBridge::kPollInterval + std::chrono::milliseconds(200));
  EXPECT_DOUBLE_EQ(display(laptop.dell).brightness, 70.0 / kMaximum);
  // Picking it up writes nothing back.
  EXPECT_TRUE(monitors.commands(laptop.dell).empty());

  // While the slider moves, nothing is read.
  const int readsBefore = monitors.reads(laptop.dell);
  for (int i = 0; i < 10 * 10; ++i) {
    controller->setBrightness(laptop.dell, i % 2 ? 0.4 : 0.6, false);
    dispatch.advance(0.1);
  }
  EXPECT_EQ(monitors.reads(laptop.dell), readsBefore);
  dispatch.advance(DDCBridge::kPollInterval * 2);
  EXPECT_GT(monitors.reads(laptop.dell), readsBefore);
  EXPECT_DOUBLE_EQ(display(laptop.dell).brightness, 0.4);
}

TEST_F(DisplayDdcTest, AMonitorThatStopsAnsweringStaysOnItsBacklightAndIsSaidToAfterAWhile) {
  startAndProbe();
  DiagnosticLogCapture log;
  monitors.stopAnswering(laptop.dell, DdcStatus::badReply);
  controller->setBrightness(laptop.dell, 0.4, false);
  controller->setBrightness(laptop.dell, 0.35, false);
  dispatch.advance(DDCBridge::kNotAnsweringAfter - std::chrono::milliseconds(100));
  EXPECT_EQ(display(laptop.dell).mode, BrightnessMode::hardwareDDC);
  EXPECT_FALSE(display(laptop.dell).ddcNotAnswering);
  dispatch.advance(std::chrono::seconds(1));
  const ManagedDisplay& dell = display(laptop.dell);
  EXPECT_EQ(dell.mode, BrightnessMode::hardwareDDC);
  EXPECT_TRUE(dell.ddcNotAnswering);
  EXPECT_DOUBLE_EQ(dell.brightness, 0.35);
  EXPECT_FALSE(sim.displays.transferTable(laptop.dell).has_value());
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_NE(log.messages()[0].find("DELL U2720Q"), std::string::npos);

  // A rescan keeps the notice; once the monitor answers, the latest level lands and it goes.
  controller->refreshDisplays();
  dispatch.advance(std::chrono::seconds(1));
  EXPECT_TRUE(display(laptop.dell).ddcNotAnswering);
  monitors.resumeAnswering(laptop.dell);
  controller->setBrightness(laptop.dell, 0.6, false);
  dispatch.advance(std::chrono::seconds(6));
  EXPECT_EQ(display(laptop.dell).mode, BrightnessMode::hardwareDDC);
  EXPECT_FALSE(display(laptop.dell).ddcNotAnswering);
  EXPECT_EQ(monitorLevel(), 48);
  EXPECT_EQ(commandLevels(), (std::vector<std::uint16_t>{48}));
  EXPECT_EQ(monitors.opens(laptop.dell), 1);
  EXPECT_EQ(log.messages().size(), 2u);
}

TEST_F(DisplayDdcTest, UnpluggingDuringAWriteLosesNothingAndBlocksNothing) {
  startAndProbe();
  controller->setBrightness(laptop.dell, 0.9, false);
  monitors.unplug(laptop.dell);
  dispatch.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(display(laptop.dell).mode, BrightnessMode::hardwareDDC);
  EXPECT_DOUBLE_EQ(display(laptop.dell).brightness, 0.9);
  // The other displays go on as before.
  controller->setBrightness(laptop.lg, 0.5, false);
  EXPECT_FLOAT_EQ(tableTop(laptop.lg).value_or(1.0f), makeGammaRamp(0.5, true).back());
}

TEST_F(DisplayDdcTest, AFleetingBadReplyIsRetried) {
  startAndProbe();
  monitors.failAttempts(laptop.dell, 3);
  controller->setBrightness(laptop.dell, 0.5, false);
  settle();
  settle();
  EXPECT_EQ(display(laptop.dell).mode, BrightnessMode::hardwareDDC);
  EXPECT_EQ(monitorLevel(), 40);
}

// Real threads: the scan, the DDC queue and the main queue each run on their own, as in the app.
TEST(DisplayDdcThreadTest, ProbeWritesAndTeardownAcrossRealQueues) {
  RunLoopQueue mainQueue("main");
  ThreadDispatcher dispatch(mainQueue);
  auto sim = std::make_unique<sim::SimPlatform>(dispatch);
  const auto laptop = sim::addLaptopWithTwoMonitors(*sim);
  sim->displays.ddc().addMonitor(laptop.dell, 30, 80);
  AtomicRoutingBox routingBox;
  test_support::RecordingLevelIndicator indicator;
  std::unique_ptr<AppLanguage> language;
  std::shared_ptr<DisplayController> controller;
  std::thread mainThread([&] { mainQueue.run(); });
  // Runs `fn` on the main queue and waits for it.
  auto onMain = [&](auto fn) {
    std::promise<void> done;
    mainQueue.post([&] {
      fn();
      done.set_value();
    });
    done.get_future().get();
  };
  auto dellMode = [&] {
    BrightnessMode mode = BrightnessMode::smoothGamma;
    onMain([&] {
      for (const ManagedDisplay& d : controller->displays()) {
        if (d.id == laptop.dell) mode = d.mode;
      }
    });
    return mode;
  };

  onMain([&] {
    language = std::make_unique<AppLanguage>(sim->settings, sim->system);
    controller = DisplayController::create(
        {dispatch, sim->settings, sim->windowing, sim->displays, routingBox, indicator, *language});
  });
  ASSERT_TRUE(test_support::waitUntil([&] { return dellMode() == BrightnessMode::hardwareDDC; }, std::chrono::seconds(10)));
  for (int i = 0; i <= 50; ++i) {
    onMain([&] { controller->setBrightness(laptop.dell, 0.5 + i / 100.0, false); });
  }
  EXPECT_TRUE(test_support::waitUntil([&] { return sim->displays.ddc().level(laptop.dell) == 80; }, std::chrono::seconds(10)));
  onMain([&] { controller.reset(); });
  mainQueue.stop();
  mainThread.join();
  sim.reset();
}

}  // namespace
}  // namespace quorrel
