#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "display/display_fixture.h"
#include "platform/ddc/emulated_ddc_displays.h"
#include "platform/ddc/emulated_ddc_monitor.h"
#include "platform/temp_folder.h"

namespace quorrel::linux_backend {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Monitor = testing::EmulatedDdcMonitor;

// A laptop with two monitors; the Dell answers over DDC/CI at level 30 of 100, through the Linux
// channel to an emulated monitor. While time passes, what the user could see going wrong is
// watched: the Dell leaving hardware brightness, the picture dimmed on top of its backlight, and
// the notice that the monitor is not answering.
struct Desk : test_support::DisplayFixture {
  sim::LaptopWithTwoMonitors laptop = sim::addLaptopWithTwoMonitors(sim);
  Monitor dell{dispatch, 30, 100};
  test_support::TempFolder state;
  testing::EmulatedDdcDisplays displays{dispatch, sim.displays, std::make_shared<DdcReplyWaits>(state.path())};
  bool leftHardware = false;
  bool dimmedOnBacklight = false;
  bool saidNotAnswering = false;

  Desk() {
    sim.windowing.setMouseLocation(Point{-500, -500});
    displays.attach(laptop.dell, dell);
  }
  void start() {
    language = std::make_unique<AppLanguage>(sim.settings, sim.system);
    controller = DisplayController::create(
        {dispatch, sim.settings, sim.windowing, displays, routingBox, indicator, *language});
    dispatch.runUntilIdle();
    run(DDCBridge::kProbeTimeout);
  }
  // Lets `time` pass in steps of 10 ms, watching the Dell once it is listed.
  void run(Duration time) {
    for (Duration passed{}; passed < time; passed += milliseconds(10)) {
      dispatch.advance(milliseconds(10));
      if (controller->displays().empty()) continue;
      const ManagedDisplay& d = display(laptop.dell);
      leftHardware |= d.mode != BrightnessMode::hardwareDDC;
      dimmedOnBacklight |= tableTop(laptop.dell).value_or(1.0f) < 1.0f;
      saidNotAnswering |= d.ddcNotAnswering;
    }
  }
  void set(double level) { controller->setBrightness(laptop.dell, level, false); }
  std::vector<std::uint16_t> writes() const {
    std::vector<std::uint16_t> levels;
    for (const auto& c : dell.commands()) levels.push_back(c.level);
    return levels;
  }
};

struct Behaviour {
  const char* name;
  // What the monitor does from the start.
  std::function<void(Monitor&)> before;
  // What happens once the controller found the monitor.
  std::function<void(Desk&)> act;
  std::vector<std::uint16_t> writes;
  double shown;
  bool saysNotAnswering;
  // The reply wait kept for the next start.
  milliseconds replyWait = milliseconds(40);
};

TEST(DdcMonitorBehaviourTest, RealMonitorsKeepTheirHardwareBrightnessAndEndOnTheLevelTheUserWants) {
  const auto nothing = [](Monitor&) {};
  const Behaviour behaviours[] = {
      {"its own buttons change the level between polls", nothing,
       [](Desk& d) {
         d.set(0.74);
         d.run(seconds(1));
         d.dell.pressButtonsTo(20);
         d.run(DDCBridge::kPollInterval * 2);
         EXPECT_DOUBLE_EQ(d.display(d.laptop.dell).brightness, 0.20);
         const std::string key = savedBrightnessKey(d.sim.displays.vendorNumber(d.laptop.dell),
                                                    d.sim.displays.modelNumber(d.laptop.dell), false);
         EXPECT_EQ(d.controller->savedBrightness().count(key), 1u);
         EXPECT_DOUBLE_EQ(d.controller->savedBrightness().at(key), 0.20);
         // The user's next step starts from the monitor's level.
         d.pointAt(d.laptop.dell);
         d.controller->handleBrightnessKey(false, false);
         d.run(seconds(1));
       },
       {74, 14}, 0.20 - DisplayController::kKeyStep, false},
      {"four refusals while its menu is open, then it answers", nothing,
       [](Desk& d) {
         d.dell.queueFaults(Monitor::Fault::nak, 4);
         d.set(0.5);
         d.run(milliseconds(60));
         d.set(0.6);
         d.run(seconds(3));
       },
       {60}, 0.6, false},
      {"refuses for eight seconds", nothing,
       [](Desk& d) {
         d.dell.stopAnswering();
         d.set(0.5);
         d.run(DDCBridge::kNotAnsweringAfter - milliseconds(100));
         EXPECT_FALSE(d.saidNotAnswering);
         d.run(seconds(3));
         EXPECT_TRUE(d.display(d.laptop.dell).ddcNotAnswering);
         d.set(0.45);
         d.dell.resumeAnswering();
         d.run(seconds(6));
       },
       {45}, 0.45, true},
      {"unplugged and plugged back in", nothing,
       [](Desk& d) {
         d.dell.unplug();
         d.set(0.9);
         d.run(seconds(2));
         d.set(0.8);  // While the cable is out.
         d.run(seconds(1));
         d.dell.plugBackIn();
         d.sim.displays.reconfigure(d.laptop.dell, platform::reconfiguration::kAdd);
         d.run(seconds(2));
         EXPECT_EQ(d.displays.opens(d.laptop.dell), 2);
       },
       {80}, 0.8, false},
      {"replies after 80 ms", [](Monitor& m) { m.setReplyDelay(milliseconds(80)); },
       [](Desk& d) {
         EXPECT_DOUBLE_EQ(d.display(d.laptop.dell).brightness, 0.30);
         d.set(0.5);
         d.run(seconds(1));
       },
       {50}, 0.5, false, milliseconds(80)},
      {"replies after 200 ms and refuses reads before",
       [](Monitor& m) { m.setReplyDelay(milliseconds(200), Monitor::EarlyRead::nak); },
       [](Desk& d) {
         EXPECT_DOUBLE_EQ(d.display(d.laptop.dell).brightness, 0.30);
         d.set(0.5);
         d.run(DDCBridge::kPollInterval * 2);
       },
       {50}, 0.5, false, milliseconds(200)},
      {"wakes showing its own default and ignores everything for 10 s", nothing,
       [](Desk& d) {
         d.set(0.4);
         d.run(seconds(1));
         d.dell.wakeUp(75, seconds(10));
         d.sim.displays.wake();
         d.run(DDCBridge::kWakeReapplyWindow);
       },
       {40, 40}, 0.4, true},
  };
  for (const Behaviour& b : behaviours) {
    SCOPED_TRACE(b.name);
    Desk d;
    b.before(d.dell);
    d.start();
    b.act(d);
    EXPECT_EQ(d.writes(), b.writes);
    EXPECT_EQ(d.dell.level(), b.writes.back());
    EXPECT_DOUBLE_EQ(d.display(d.laptop.dell).brightness, b.shown);
    EXPECT_FALSE(d.leftHardware);
    EXPECT_FALSE(d.dimmedOnBacklight);
    EXPECT_EQ(d.saidNotAnswering, b.saysNotAnswering);
    EXPECT_FALSE(d.display(d.laptop.dell).ddcNotAnswering);
    for (const auto& c : d.dell.commands()) EXPECT_NE(c.level, c.before);
    EXPECT_EQ(d.dell.messagesTooSoon(), 0);
    EXPECT_EQ(d.dell.malformedMessages(), 0);
    EXPECT_EQ(DdcReplyWaits(d.state.path()).waitFor(testing::EmulatedDdcDisplays::edidOf(d.laptop.dell)), b.replyWait);
  }
}

TEST(DdcMonitorBehaviourTest, ASlowMonitorIsReadWhenItsReplyIsReadyFromTheNextStartOn) {
  Desk d;
  d.dell.setReplyDelay(milliseconds(200), Monitor::EarlyRead::nak);
  d.start();
  const int earlyReads = d.dell.readsBeforeReady();
  EXPECT_EQ(earlyReads, 3);  // At 40, 80 and 160 ms.
  d.controller.reset();
  d.dispatch.runUntilIdle();

  testing::EmulatedDdcDisplays restarted{d.dispatch, d.sim.displays, std::make_shared<DdcReplyWaits>(d.state.path())};
  restarted.attach(d.laptop.dell, d.dell);
  d.controller = DisplayController::create(
      {d.dispatch, d.sim.settings, d.sim.windowing, restarted, d.routingBox, d.indicator, *d.language});
  d.dispatch.advance(milliseconds(210));
  EXPECT_EQ(d.display(d.laptop.dell).mode, BrightnessMode::hardwareDDC);
  EXPECT_EQ(d.dell.readsBeforeReady(), earlyReads);
  EXPECT_EQ(d.dell.requests(), 2);
}

TEST(DdcMonitorBehaviourTest, ADragSendsItsFirstLevelAtOnceThenAtMostFourASecondEndingOnItsLast) {
  Desk d;
  d.start();
  constexpr int kHertz = 120;
  constexpr int kFrames = 5 * kHertz;
  const auto levelAt = [](int frame) { return 1.0 - 0.9 * frame / (kFrames - 1); };
  const auto started = ddcClock(d.dispatch);
  for (int frame = 0; frame < kFrames; ++frame) {
    d.set(levelAt(frame));
    d.dispatch.advance(1.0 / kHertz);
  }
  const auto lastAsked = ddcClock(d.dispatch) - std::chrono::microseconds(1000000 / kHertz);
  d.run(seconds(1));
  const auto& commands = d.dell.commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front().at, started);
  EXPECT_EQ(commands.back().level, 10);
  EXPECT_LE(commands.back().at - lastAsked, DdcWriteScheduler::kMinWriteInterval);
  EXPECT_LE(commands.size(), 5u * 4u + 1u);
  for (std::size_t i = 0, j = 0; i < commands.size(); ++i) {
    while (commands[j].at + seconds(1) <= commands[i].at) ++j;
    EXPECT_LE(i - j + 1, 4u);
  }
}

TEST(DdcMonitorBehaviourTest, AStepDownAtTheBottomNeverRaisesTheLevel) {
  const struct {
    const char* name;
    bool combinedRange;
    double level;
    double afterStepDown;
  } cases[] = {
      {"backlight at 0", false, 0.0, 0.0},
      {"backlight just above 0", false, 0.03, 0.0},
      {"backlight at 10 %", false, 0.10, 0.10 - DisplayController::kKeyStep},
      {"combined range below the key floor", true, 0.03, 0.03},
      {"combined range above the key floor", true, 0.08, DisplayController::kKeyFloorUltraDim},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desk d;
    d.start();
    if (c.combinedRange) d.controller->setCombinedRange(d.laptop.dell, true);
    d.set(c.level);
    d.run(seconds(1));
    const auto writes = d.writes();
    d.pointAt(d.laptop.dell);
    d.controller->handleBrightnessKey(false, false);
    d.run(seconds(1));
    EXPECT_NEAR(d.display(d.laptop.dell).brightness, c.afterStepDown, 1e-12);
    if (c.level == c.afterStepDown) {
      EXPECT_EQ(d.writes(), writes);
    }
    EXPECT_LE(d.dell.level(), writes.empty() ? 30 : writes.back());
  }
}

}  // namespace
}  // namespace quorrel::linux_backend
