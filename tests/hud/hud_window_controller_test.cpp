#include "hud/hud_window_controller.h"

#include <gtest/gtest.h>

#include "hud/hud_placement.h"
#include "services/app_language.h"
#include "support/sim_fixture.h"

namespace quorrel {
namespace {

using State = HUDWindowController::State;

// Records what the controller asks of the window.
class RecordingPanel : public HUDPanel {
 public:
  void setContent(const HUDContent& c) override { content = c; }
  void moveTo(Point o) override {
    origin = o;
    ++moves;
  }
  void setAlpha(double a) override { alpha = a; }
  void orderFrontRegardless() override { isVisible = true; }
  void animateFadeOut(double seconds) override {
    fadeSeconds = seconds;
    alpha = 0;
  }
  void orderOut() override { isVisible = false; }

  HUDContent content;
  Point origin;
  int moves = 0;
  double alpha = 0;
  double fadeSeconds = 0;
  bool isVisible = false;
};

platform::ScreenInfo screen(std::optional<std::uint32_t> number, Rect frame, Rect visible) {
  return platform::ScreenInfo{number, "Screen", frame, visible, {}, {}};
}

// The built-in panel with a 25-point menu bar and a 70-point dock, and an external 5K to its
// right.
const platform::ScreenInfo kBuiltIn = screen(1, {0, 0, 1512, 982}, {0, 70, 1512, 887});
const platform::ScreenInfo kExternal = screen(7, {1512, 0, 2560, 1440}, {1512, 0, 2560, 1415});

class HUDWindowControllerTest : public ::testing::Test {
 protected:
  HUDWindowControllerTest() {
    fx.sim.settings.setValue(AppLanguage::defaultsKey, std::string("en"));
    fx.sim.windowing.setScreens({kBuiltIn, kExternal});
  }

  test_support::SimFixture fx;
  AppLanguage language{fx.sim.settings, fx.sim.system};
  RecordingPanel panel;
  std::shared_ptr<HUDWindowController> hud =
      HUDWindowController::create({fx.dispatch, fx.sim.windowing, language, panel});
};

TEST_F(HUDWindowControllerTest, ShowsContentCentredAboveTheDockOfTheRequestedScreen) {
  hud->show(HUDKind::volume, "Studio Display", 7, 1.2);
  EXPECT_EQ(panel.content, makeHUDContent(HUDKind::volume, 1.2, "Studio Display", true));
  EXPECT_EQ(panel.origin, (Point{1512 + 1280 - 102, 118}));
  EXPECT_EQ(panel.alpha, 1.0);
  EXPECT_TRUE(panel.isVisible);

  hud->show(HUDKind::brightness, "Built-in", 1, 0.5);
  EXPECT_EQ(panel.origin, (Point{756 - 102, 70 + 118}));
}

TEST_F(HUDWindowControllerTest, ScreenChoiceFallsBack) {
  const std::vector<platform::ScreenInfo> both{kBuiltIn, kExternal};
  auto numberless = kExternal;
  numberless.number.reset();
  struct Case {
    const char* name;
    std::vector<platform::ScreenInfo> screens;
    std::optional<platform::ScreenInfo> main;
    std::optional<std::uint32_t> display;
    std::optional<platform::ScreenInfo> expected;
  };
  const Case cases[] = {
      {"matching number", both, kBuiltIn, 7, kExternal},
      {"unknown display: main", both, kExternal, 99, kExternal},
      {"no display: main", both, kExternal, std::nullopt, kExternal},
      {"no main: first", both, std::nullopt, 99, kBuiltIn},
      {"numberless screen matches no display", {kBuiltIn, numberless}, kBuiltIn, std::nullopt, numberless},
      {"no screens", {}, std::nullopt, 7, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseHUDScreen(c.screens, c.main, c.display), c.expected);
  }
}

TEST_F(HUDWindowControllerTest, WithoutScreensThePanelStaysWhereItWas) {
  hud->show(HUDKind::volume, "", 7, 0.5);
  fx.sim.windowing.setScreens({});
  hud->show(HUDKind::volume, "", 7, 0.6);
  EXPECT_EQ(panel.moves, 1);
  EXPECT_TRUE(panel.isVisible);
}

TEST_F(HUDWindowControllerTest, RepeatedShowsStayVisibleThenFadeAfterTheLast) {
  for (int i = 0; i < 5; ++i) {
    hud->show(HUDKind::brightness, "", 7, 0.1 * i);
    fx.dispatch.advance(1.0);
    EXPECT_EQ(hud->state(), State::shown);
    EXPECT_EQ(panel.alpha, 1.0);
  }
  fx.dispatch.advance(0.25);
  EXPECT_EQ(hud->state(), State::fading);
  EXPECT_EQ(panel.fadeSeconds, 0.35);
  EXPECT_TRUE(panel.isVisible);
  fx.dispatch.advance(0.3);
  EXPECT_TRUE(panel.isVisible);
  fx.dispatch.advance(0.05);
  EXPECT_EQ(hud->state(), State::hidden);
  EXPECT_FALSE(panel.isVisible);
}

TEST_F(HUDWindowControllerTest, ShowDuringTheFadeKeepsThePanel) {
  hud->show(HUDKind::volume, "", 7, 0.5);
  fx.dispatch.advance(1.25 + 0.2);
  ASSERT_EQ(hud->state(), State::fading);

  hud->show(HUDKind::volume, "", 7, 0.6);
  EXPECT_EQ(panel.alpha, 1.0);
  fx.dispatch.advance(0.5);  // past the end of the first fade
  EXPECT_EQ(hud->state(), State::shown);
  EXPECT_TRUE(panel.isVisible);

  fx.dispatch.advance(0.75 + 0.35 + 0.01);
  EXPECT_FALSE(panel.isVisible);
}

TEST_F(HUDWindowControllerTest, ContentIsBuiltInTheCurrentLanguage) {
  hud->show(HUDKind::mute, "Speakers", std::nullopt, 0);
  EXPECT_EQ(panel.content.valueText, "Muted");
  language.toggle();
  hud->show(HUDKind::mute, "Speakers", std::nullopt, 0);
  EXPECT_EQ(panel.content.valueText, "Stumm");
}

}  // namespace
}  // namespace quorrel
