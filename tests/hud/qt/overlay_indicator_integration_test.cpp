// The indicator as an overlay surface of a real compositor (headless sway with two outputs),
// checked on the compositor's side with grim: it shows on the output of its screen where the
// placement puts it and nowhere else, moves between outputs, and is gone once faded out.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "hud/hud_content.h"
#include "hud/hud_placement.h"
#include "hud/qt/overlay_hud_panel.h"
#include "platform/linux/wayland/overlay/wayland_overlay_surface.h"
#include "platform/support/headless_sway.h"
#include "support/wait_until.h"

namespace quorrel {
namespace {

using test_support::Capture;
using test_support::PixelRect;

constexpr std::chrono::duration<double> kWaitSeconds{20.0};
constexpr int kSide = 204;
constexpr int kBottomOffset = 118;
// The outputs' background, a colour the indicator's dark backdrop never leaves as it is.
const Capture::Pixel kBackground{0x40, 0x80, 0xc0};
struct OutputSize {
  const char* name;
  int width, height;
};
constexpr OutputSize kLeft{"HEADLESS-1", 800, 600};
constexpr OutputSize kRight{"HEADLESS-2", 640, 480};

void ensureApplication() {
  static int argc = 1;
  static char name[] = "quorrel_overlay_indicator_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

// A screen as the window system lists it, for the output of this name (screen coordinates:
// y upwards; the overlay only uses the frame's size and the origin within it).
platform::ScreenInfo screenFor(const OutputSize& output) {
  const Rect frame{0, 0, double(output.width), double(output.height)};
  return platform::ScreenInfo{1, output.name, frame, frame, output.name, std::nullopt};
}

class OverlayIndicatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    sway = std::make_unique<test_support::HeadlessSway>(
        std::string("output ") + kLeft.name + " mode " + std::to_string(kLeft.width) + "x" +
            std::to_string(kLeft.height) + " position 0 0\n" + "output " + kRight.name + " mode " +
            std::to_string(kRight.width) + "x" + std::to_string(kRight.height) + " position " +
            std::to_string(kLeft.width) + " 0\n" + "output * bg #4080c0 solid_color\n",
        2);
    ASSERT_TRUE(waitFor([&] { return isBackgroundOnly(kLeft) && isBackgroundOnly(kRight); }))
        << "the outputs never showed their background";
    surface = linux_backend::WaylandOverlaySurface::connect(sway->waylandDisplay());
    ASSERT_TRUE(surface) << "no layer-shell connection to sway";
    panel = std::make_unique<OverlayHUDPanel>(*surface);
    panel->setContent(makeHUDContent(HUDKind::brightness, 0.5, "Test", true));
  }

  // Waits while the Qt event loop runs, so that the panel's events are handled.
  template <class Condition>
  bool waitFor(Condition condition) {
    return test_support::waitUntil(
        [&] {
          QCoreApplication::processEvents();
          return condition();
        },
        kWaitSeconds);
  }
  PixelRect shownArea(const OutputSize& output) const {
    const Capture capture = sway->capture(output.name);
    if (capture.width != output.width || capture.height != output.height) return PixelRect{-1, -1, -1, -1};
    return test_support::changedArea(capture, kBackground);
  }
  bool isBackgroundOnly(const OutputSize& output) const { return shownArea(output) == PixelRect{}; }
  void show(const OutputSize& output, Point origin) {
    panel->placeOn(screenFor(output), origin);
    panel->setAlpha(1.0);
    panel->orderFrontRegardless();
  }

  std::unique_ptr<test_support::HeadlessSway> sway;
  std::unique_ptr<linux_backend::WaylandOverlaySurface> surface;
  std::unique_ptr<OverlayHUDPanel> panel;
};

TEST_F(OverlayIndicatorTest, ShowsOnTheOutputOfItsScreenWhereThePlacementPutsIt) {
  // Centred, kBottomOffset above the bottom, on the right-hand output only.
  show(kRight, hudPanelOrigin(screenFor(kRight).visibleFrame));
  const PixelRect centred{(kRight.width - kSide) / 2, kRight.height - kBottomOffset - kSide, kSide, kSide};
  EXPECT_TRUE(waitFor([&] { return shownArea(kRight) == centred; }))
      << "shown at " << shownArea(kRight).x << "," << shownArea(kRight).y << " " << shownArea(kRight).width << "x"
      << shownArea(kRight).height;
  EXPECT_TRUE(isBackgroundOnly(kLeft));

  // An origin off the centre, on the other output: anchored to its left edge.
  show(kLeft, Point{30, 50});
  const PixelRect offCentre{30, kLeft.height - 50 - kSide, kSide, kSide};
  EXPECT_TRUE(waitFor([&] { return shownArea(kLeft) == offCentre; }))
      << "shown at " << shownArea(kLeft).x << "," << shownArea(kLeft).y;
  EXPECT_TRUE(isBackgroundOnly(kRight)) << "the indicator stayed on the output it left";
}

// XWayland names its outputs XWAYLAND0 ... but lays them out as the compositor does.
TEST_F(OverlayIndicatorTest, AScreenWhoseNameNoOutputHasIsFoundByItsPlaceInTheLayout) {
  platform::ScreenInfo screen = screenFor(kRight);
  screen.outputName = "XWAYLAND1";
  screen.outputBounds = Rect{double(kLeft.width), 0, double(kRight.width), double(kRight.height)};
  panel->placeOn(screen, hudPanelOrigin(screen.visibleFrame));
  panel->setAlpha(1.0);
  panel->orderFrontRegardless();
  const PixelRect centred{(kRight.width - kSide) / 2, kRight.height - kBottomOffset - kSide, kSide, kSide};
  EXPECT_TRUE(waitFor([&] { return shownArea(kRight) == centred; }));
  EXPECT_TRUE(isBackgroundOnly(kLeft));
}

TEST_F(OverlayIndicatorTest, IsGoneAfterEachFadeAndShowsAgainAfterwards) {
  const Point origin = hudPanelOrigin(screenFor(kRight).visibleFrame);
  // More rounds than the surface has buffers: none stays lost with the compositor.
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    show(kRight, origin);
    ASSERT_TRUE(waitFor([&] { return !isBackgroundOnly(kRight); })) << "no indicator in round " << round;
    panel->animateFadeOut(0.35);
    ASSERT_TRUE(waitFor([&] { return isBackgroundOnly(kRight); })) << "the fade did not end in nothing, round " << round;
    panel->orderOut();
  }
  show(kRight, origin);
  ASSERT_TRUE(waitFor([&] { return !isBackgroundOnly(kRight); }));
  panel->orderOut();
  EXPECT_TRUE(waitFor([&] { return isBackgroundOnly(kRight); })) << "ordered out but still shown";
}

}  // namespace
}  // namespace quorrel
