// The indicator over an overlay surface that records what it is given: one frame a change, on
// the screen's output at the overlay placement, painted as the window paints it, with the
// opacity; a frame that finds no free buffer waits for the compositor; ordered out, nothing.
#include "hud/qt/overlay_hud_panel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include <QApplication>
#include <QImage>

#include "hud/hud_placement.h"
#include "hud/qt/hud_content_painter.h"
#include "support/wait_until.h"

namespace quorrel {
namespace {

bool ensureApplication() {
  static int argc = 1;
  static char name[] = "quorrel_overlay_hud_panel_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return app != nullptr;
}

class RecordingOverlaySurface : public platform::OverlaySurface {
 public:
  struct Frame {
    platform::OverlayOutput output;
    platform::OverlayPlacement placement;
    QImage image;
  };

  RecordingOverlaySurface() {
    if (pipe(events_) != 0) throw std::runtime_error("pipe");
  }
  ~RecordingOverlaySurface() override {
    close(events_[0]);
    close(events_[1]);
  }

  std::optional<platform::OverlayCanvas> beginFrame(const platform::OverlayOutput& output, int width,
                                                    int height) override {
    if (freeBuffers == 0) return std::nullopt;
    --freeBuffers;
    output_ = output;
    memory_.assign(std::size_t(width * scale) * std::size_t(height * scale), 0xdeadbeef);
    return platform::OverlayCanvas{reinterpret_cast<std::uint8_t*>(memory_.data()), width * scale, height * scale,
                                   width * scale * 4, scale};
  }
  void present(const platform::OverlayPlacement& placement) override {
    const int side = static_cast<int>(std::sqrt(double(memory_.size())));
    QImage image(reinterpret_cast<const uchar*>(memory_.data()), side, side, side * 4,
                 QImage::Format_ARGB32_Premultiplied);
    frames.push_back(Frame{output_, placement, image.copy()});
  }
  void hide() override { ++hides; }
  int eventDescriptor() const override { return events_[0]; }
  bool dispatch() override {
    char byte = 0;
    if (read(events_[0], &byte, 1) == 1) ++freeBuffers;
    return true;
  }

  // The compositor hands a buffer back.
  void releaseBuffer() {
    const char byte = 1;
    if (write(events_[1], &byte, 1) != 1) throw std::runtime_error("write");
  }

  int freeBuffers = 3;
  int scale = 1;
  int hides = 0;
  std::vector<Frame> frames;

 private:
  int events_[2] = {-1, -1};
  platform::OverlayOutput output_;
  std::vector<std::uint32_t> memory_;
};

class OverlayHUDPanelTest : public ::testing::Test {
 protected:
  // Runs the event loop until the condition holds (a second at most).
  template <class Condition>
  bool settle(Condition condition) {
    return test_support::waitUntil(
        [&] {
          QCoreApplication::processEvents();
          return condition();
        },
        std::chrono::seconds(1), std::chrono::milliseconds(1));
  }
  // Handles what is already posted: the panel's coalesced redraw among it.
  static void drain() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  void showOnce() {
    panel.setContent(content);
    panel.placeOn(screen, origin);
    panel.setAlpha(1.0);
    panel.orderFrontRegardless();
  }

  // The application comes first: the panel's socket notifier needs its event loop.
  const bool hasApplication = ensureApplication();
  const HUDContent content = makeHUDContent(HUDKind::volume, 0.5, "Speakers", true);
  const platform::ScreenInfo screen{7,    "Second", Rect{1920, 0, 1280, 1024}, Rect{1920, 30, 1280, 994},
                                    "DP-2", Rect{1920, 56, 1280, 1024}};
  const Point origin{1920 + 40, 30 + 60};
  RecordingOverlaySurface surface;
  OverlayHUDPanel panel{surface};
};

TEST_F(OverlayHUDPanelTest, AShowPaintsOneFrameOnTheScreensOutputAtTheOverlayPlacement) {
  showOnce();
  ASSERT_TRUE(settle([&] { return !surface.frames.empty(); }));
  // The calls of one show end in one frame.
  drain();
  ASSERT_EQ(surface.frames.size(), 1u);
  const RecordingOverlaySurface::Frame& frame = surface.frames.front();
  EXPECT_EQ(frame.output.name, "DP-2");
  EXPECT_EQ(frame.output.layoutBounds, screen.outputBounds);
  EXPECT_EQ(frame.placement, hudOverlayPlacement(screen.visibleFrame, origin));
  EXPECT_EQ(frame.image, renderHUDImage(content, 1.0).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST_F(OverlayHUDPanelTest, FramesArePaintedAtTheOutputsScaleAndWithTheOpacity) {
  surface.scale = 2;
  showOnce();
  ASSERT_TRUE(settle([&] { return surface.frames.size() == 1; }));
  QImage sharp = renderHUDImage(content, 2.0);
  sharp.setDevicePixelRatio(1.0);
  EXPECT_EQ(surface.frames.back().image, sharp);

  panel.setAlpha(0.5);
  ASSERT_TRUE(settle([&] { return surface.frames.size() == 2; }));
  const QColor full = surface.frames.front().image.pixelColor(204, 60);
  const QColor half = surface.frames.back().image.pixelColor(204, 60);
  EXPECT_GT(full.alpha(), 180);
  EXPECT_NEAR(half.alpha(), full.alpha() / 2.0, 2.0);
}

TEST_F(OverlayHUDPanelTest, AFrameWithoutAFreeBufferIsPaintedWhenTheCompositorReturnsOne) {
  surface.freeBuffers = 0;
  showOnce();
  drain();
  EXPECT_TRUE(surface.frames.empty());
  surface.releaseBuffer();
  EXPECT_TRUE(settle([&] { return surface.frames.size() == 1; })) << "the waiting frame was never painted";
}

TEST_F(OverlayHUDPanelTest, OrderedOutItHidesAndPaintsNothingUntilShownAgain) {
  showOnce();
  ASSERT_TRUE(settle([&] { return surface.frames.size() == 1; }));
  panel.orderOut();
  EXPECT_EQ(surface.hides, 1);
  panel.setContent(makeHUDContent(HUDKind::mute, 0, "Speakers", true));
  panel.setAlpha(1.0);
  drain();
  EXPECT_EQ(surface.frames.size(), 1u);
  panel.orderFrontRegardless();
  EXPECT_TRUE(settle([&] { return surface.frames.size() == 2; }));
}

}  // namespace
}  // namespace quorrel
