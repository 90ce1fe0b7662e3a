#include "ui/display_section.h"

#include <gtest/gtest.h>

#include "display/ddc_levels.h"
#include "display/display_fixture.h"

namespace quorrel::ui {
namespace {

struct DisplaySectionTest : ::testing::Test, test_support::DisplayFixture {
  DisplaySection section() { return makeDisplaySection(*controller, *language); }

  const DisplayCard& card(std::uint32_t id) {
    current = section();
    for (const DisplayCard& c : current.cards) {
      if (c.id == id) return c;
    }
    throw std::out_of_range("no card");
  }

  DisplaySection current;
};

TEST_F(DisplaySectionTest, NoDisplayShowsTheEmptyTextAndRescanStillScans) {
  start();
  const DisplaySection s = section();
  EXPECT_EQ(s.title, "Brightness");
  EXPECT_EQ(s.rescanTooltip, "Rescan displays");
  EXPECT_EQ(s.emptyText, "No displays detected.");
  EXPECT_TRUE(s.cards.empty());

  sim::addLaptopWithJRYBoard(sim, true);
  controller->refreshDisplays();
  dispatch.runUntilIdle();
  EXPECT_FALSE(section().emptyText);
  EXPECT_EQ(section().cards.size(), 2u);
}

TEST_F(DisplaySectionTest, LanguageSwitchesTitleTooltipEmptyTextAndBuiltInBadgeOnly) {
  sim.system.setPreferredLanguages({"de-DE"});
  const auto board = sim::addLaptopWithJRYBoard(sim, true);
  start();
  DisplaySection s = section();
  EXPECT_EQ(s.title, "Helligkeit");
  EXPECT_EQ(s.rescanTooltip, "Monitore neu erkennen");
  EXPECT_EQ(card(board.builtIn).badge, "Integriert");
  EXPECT_EQ(card(board.board).badge, "Smooth Gamma");
  language->toggle();
  EXPECT_EQ(card(board.builtIn).badge, "Built-in");
  EXPECT_EQ(card(board.board).badge, "Smooth Gamma");

  sim.displays.removeDisplay(board.board);
  sim.displays.removeDisplay(board.builtIn);
  language->toggle();
  controller->refreshDisplays();
  dispatch.runUntilIdle();
  EXPECT_EQ(section().emptyText, "Kein Monitor erkannt.");
}

TEST_F(DisplaySectionTest, ExternalCardsComeFirstAndDifferFromTheBuiltInCard) {
  const auto board = sim::addLaptopWithJRYBoard(sim, true);
  start();
  const DisplaySection s = section();
  ASSERT_EQ(s.cards.size(), 2u);
  EXPECT_EQ(s.cards[0].id, board.board);
  EXPECT_EQ(s.cards[1].id, board.builtIn);

  const DisplayCard& external = s.cards[0];
  EXPECT_STREQ(external.icon, "display");
  EXPECT_EQ(external.iconColor, Color{ColorRole::blue});
  EXPECT_EQ(external.badgeColor, Color{ColorRole::cyan});
  EXPECT_EQ(external.sliderTint, Color{ColorRole::amber});
  EXPECT_EQ(external.sliderMinimum, 0.05);
  EXPECT_EQ(external.sliderMaximum, 1.0);
  ASSERT_EQ(external.presets.size(), 4u);
  EXPECT_EQ(external.presets[0].label, "25%");
  EXPECT_EQ(external.presets[3].label, "100%");

  const DisplayCard& builtIn = s.cards[1];
  EXPECT_STREQ(builtIn.icon, "laptopcomputer");
  EXPECT_EQ(builtIn.iconColor, Color{ColorRole::secondary});
  EXPECT_EQ(builtIn.badgeColor, Color{ColorRole::secondary});
  EXPECT_EQ(builtIn.sliderTint, Color{ColorRole::primary});
  EXPECT_EQ(builtIn.sliderMinimum, 0.0);
  EXPECT_TRUE(builtIn.presets.empty());
}

TEST_F(DisplaySectionTest, PercentRoundsHalvesAwayFromZeroAndPresetsSelectWithinTolerance) {
  const auto board = sim::addLaptopWithJRYBoard(sim, true);
  start();
  struct Case {
    std::uint32_t display;
    double level;
    const char* percent;
    int selectedPreset;  // -1: none
  };
  const Case cases[] = {
      {board.board, 0.5, "50%", 1},   {board.board, 0.52, "52%", 1},
      {board.board, 0.53, "53%", -1}, {board.board, 0.225, "23%", 0},
      {board.board, 1.0, "100%", 3},  {board.builtIn, 0.005, "1%", -1},
      {board.builtIn, 0.004, "0%", -1}, {board.board, 0.755, "76%", 2},
  };
  for (const Case& k : cases) {
    controller->setBrightness(k.display, k.level, false);
    const DisplayCard& c = card(k.display);
    EXPECT_EQ(c.percent, k.percent) << k.level;
    EXPECT_EQ(c.sliderValue, k.level);
    for (std::size_t i = 0; i < c.presets.size(); ++i) {
      const bool selected = static_cast<int>(i) == k.selectedPreset;
      EXPECT_EQ(c.presets[i].isSelected, selected) << k.level << " preset " << i;
      const Color text = selected ? Color{ColorRole::white} : Color{ColorRole::primary, 0.8};
      const Color fill = selected ? Color{ColorRole::blue} : Color{ColorRole::primary, 0.06};
      EXPECT_EQ(c.presets[i].text, text);
      EXPECT_EQ(c.presets[i].background, fill);
    }
  }
}

TEST_F(DisplaySectionTest, NightDimmingOffRaisesTheFloorButKeepsALowerRecordedLevel) {
  const auto board = sim::addLaptopWithJRYBoard(sim, true);
  start();
  controller->setBrightness(board.board, 0.08, false);
  controller->setAllowUltraDim(false);
  const DisplayCard& c = card(board.board);
  EXPECT_EQ(c.sliderMinimum, 0.15);
  EXPECT_EQ(c.sliderValue, 0.08);
  EXPECT_EQ(c.percent, "8%");
}

TEST_F(DisplaySectionTest, ADdcDisplayShowsTheBadgeOfTheActivePartAndItsSwitch) {
  const auto laptop = sim::addLaptopWithTwoMonitors(sim);
  sim.displays.ddc().addMonitor(laptop.dell, 50, 100);
  start();
  dispatch.advance(DDCBridge::kProbeTimeout);
  EXPECT_EQ(card(laptop.dell).badge, "Hardware DDC/CI");
  EXPECT_EQ(card(laptop.dell).badgeColor, Color{ColorRole::green});
  ASSERT_TRUE(card(laptop.dell).combinedRange);
  EXPECT_EQ(card(laptop.dell).combinedRange->label, "Hardware, then dimming");
  EXPECT_FALSE(card(laptop.dell).combinedRange->isOn);
  EXPECT_FALSE(card(laptop.lg).combinedRange);

  controller->setCombinedRange(laptop.dell, true);
  EXPECT_TRUE(card(laptop.dell).combinedRange->isOn);
  EXPECT_EQ(card(laptop.dell).badge, "Hardware DDC/CI");
  controller->setBrightness(laptop.dell, kCombinedHandOverLevel - 0.01, false);
  EXPECT_EQ(card(laptop.dell).badge, "Smooth Gamma");
  EXPECT_EQ(card(laptop.dell).badgeColor, Color{ColorRole::cyan});
  controller->setBrightness(laptop.dell, kCombinedHandOverLevel, false);
  EXPECT_EQ(card(laptop.dell).badge, "Hardware DDC/CI");
}

TEST_F(DisplaySectionTest, AClosedDdcChannelGetsOneLineOnHowToAllowItInBothLanguages) {
  const struct {
    platform::DdcAccess access;
    const char* english;
    const char* german;
  } cases[] = {
      {platform::DdcAccess::driverMissing, "For hardware brightness: sudo modprobe i2c-dev",
       "F\u00FCr Hardware-Helligkeit: sudo modprobe i2c-dev"},
      {platform::DdcAccess::permissionDenied, "For hardware brightness: join the i2c group (README)",
       "F\u00FCr Hardware-Helligkeit: Gruppe i2c beitreten (README)"},
  };
  for (const auto& c : cases) {
    test_support::DisplayFixture f;
    const auto laptop = sim::addLaptopWithTwoMonitors(f.sim);
    f.sim.displays.ddc().addMonitor(laptop.dell, 50, 100);
    f.sim.displays.ddc().setAccess(laptop.dell, c.access);
    f.start();
    f.dispatch.advance(DDCBridge::kProbeTimeout);
    const DisplaySection s = makeDisplaySection(*f.controller, *f.language);
    EXPECT_EQ(s.cards[0].id, laptop.dell);
    EXPECT_EQ(s.cards[0].accessLine, c.english);
    EXPECT_EQ(s.cards[0].badge, "Smooth Gamma");
    EXPECT_FALSE(s.cards[0].combinedRange);
    EXPECT_FALSE(s.cards[1].accessLine);
    f.language->toggle();
    EXPECT_EQ(makeDisplaySection(*f.controller, *f.language).cards[0].accessLine, c.german);
  }
}

TEST(DisplaySectionDdcTest, AMonitorThatStopsAnsweringKeepsItsHardwareBadgeAndSaysSoAfterAWhile) {
  test_support::DisplayFixture f;
  const auto laptop = sim::addLaptopWithTwoMonitors(f.sim);
  f.sim.displays.ddc().addMonitor(laptop.dell, 50, 100);
  f.start();
  f.dispatch.advance(DDCBridge::kProbeTimeout);
  f.sim.displays.ddc().stopAnswering(laptop.dell);
  f.controller->setBrightness(laptop.dell, 0.3, false);
  f.dispatch.advance(std::chrono::seconds(2));
  EXPECT_FALSE(makeDisplaySection(*f.controller, *f.language).cards[0].accessLine);
  f.dispatch.advance(DDCBridge::kNotAnsweringAfter);
  DisplaySection s = makeDisplaySection(*f.controller, *f.language);
  EXPECT_EQ(s.cards[0].accessLine, "Monitor not answering");
  EXPECT_EQ(s.cards[0].badge, "Hardware DDC/CI");
  EXPECT_EQ(s.cards[0].percent, "30%");
  f.language->toggle();
  EXPECT_EQ(makeDisplaySection(*f.controller, *f.language).cards[0].accessLine, "Monitor antwortet nicht");

  f.sim.displays.ddc().resumeAnswering(laptop.dell);
  f.dispatch.advance(std::chrono::seconds(6));
  EXPECT_FALSE(makeDisplaySection(*f.controller, *f.language).cards[0].accessLine);
  EXPECT_EQ(f.sim.displays.ddc().level(laptop.dell), 30);
}

}  // namespace
}  // namespace quorrel::ui

namespace quorrel::ui {
namespace {

TEST_F(DisplaySectionTest, ADisplayTheSystemRefusesToDimSaysSoInsteadOfItsBackEndUntilItDimsAgain) {
  const auto board = sim::addLaptopWithJRYBoard(sim, true);
  start();
  sim.displays.setColoursHeldElsewhere(board.board, true);
  controller->setBrightness(board.board, 0.5, true);
  EXPECT_EQ(card(board.board).badge, "Not Dimming");
  EXPECT_EQ(card(board.board).badgeColor, Color{ColorRole::red});
  EXPECT_EQ(card(board.board).accessLine,
            "Another program controls the colours of 5K iMac Display \u2014 a night-light tool?"
            " Quorrel\u2019s own night light can take its place: the Night Light row, or quorrel night-light on.");
  EXPECT_EQ(card(board.board).sliderValue, 0.5) << "the slider keeps the level asked for";
  language->toggle();
  EXPECT_EQ(card(board.board).badge, "Dimmt nicht");

  sim.displays.setColoursHeldElsewhere(board.board, false);
  dispatch.advance(DisplayController::kRefusedDimmingRetryDelay);
  EXPECT_EQ(card(board.board).badge, "Smooth Gamma");
  EXPECT_FALSE(card(board.board).accessLine);
}

}  // namespace
}  // namespace quorrel::ui
