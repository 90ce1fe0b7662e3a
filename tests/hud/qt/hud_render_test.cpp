#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include "hud/qt/hud_content_painter.h"
#include "hud/qt/hud_symbol_icons.h"
#include "hud/symbol_stand_ins.h"

namespace quorrel {
namespace {

// One offscreen application for the whole program, so that fonts and painting work without a
// display server.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "quorrel_hud_render_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  (void)app;
}

class HUDRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureApplication(); }

  // Writes a 2× screenshot into the test's own folder of the build tree for a look by eye, never
  // into the folder the test was started from.
  static QImage renderAndSave(const HUDContent& content, const char* file) {
    const QDir folder(QStringLiteral(QUORREL_HUD_RENDER_DIR));
    folder.mkpath(QStringLiteral("."));
    EXPECT_TRUE(renderHUDImage(content, 2.0).save(folder.filePath(QString::fromLatin1(file))));
    return renderHUDImage(content, 1.0);
  }
};

// The centre of segment i, by the layout: 18 in from each side, 2.5 apart, 16 above the bottom.
QPoint segmentCentre(int i) {
  const double width = (204.0 - 36.0 - 15 * 2.5) / 16;
  return QPoint(static_cast<int>(18 + i * (width + 2.5) + width / 2), 204 - 16 - 4);
}

bool isCyan(QColor c) { return c.red() < 40 && c.green() > 150 && c.blue() > 190; }
bool isBright(QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }
bool isDim(QColor c) { return c.red() < 110; }

TEST_F(HUDRenderTest, BoostedVolumeDrawsCyanTopSegmentsAndSymbol) {
  const QImage image = renderAndSave(makeHUDContent(HUDKind::volume, 1.2, "Studio Display", true),
                                     "hud_volume_boost.png");
  ASSERT_EQ(image.size(), QSize(204, 204));
  for (int i = 0; i < 16; ++i) {
    const QColor c = image.pixelColor(segmentCentre(i));
    EXPECT_TRUE(i >= 12 ? isCyan(c) : isBright(c)) << i << " " << c.name().toStdString();
  }
  // Some of the symbol's pixels, in its 64-high frame above the text, are cyan.
  int cyanPixels = 0;
  for (int y = 68; y < 124; ++y) {
    for (int x = 74; x < 130; ++x) cyanPixels += isCyan(image.pixelColor(x, y)) ? 1 : 0;
  }
  EXPECT_GT(cyanPixels, 200);
}

TEST_F(HUDRenderTest, DimBrightnessLightsTheFirstSixSegmentsOnARoundedBackdrop) {
  const QImage image = renderAndSave(makeHUDContent(HUDKind::brightness, 0.34, "LG UltraFine", true),
                                     "hud_brightness.png");
  for (int i = 0; i < 16; ++i) {
    const QColor c = image.pixelColor(segmentCentre(i));
    EXPECT_TRUE(i <= 4 ? isBright(c) : isDim(c)) << i;
  }
  // The sixth segment, where the level ends, is lit from its left up to the level (0.44 of it).
  EXPECT_TRUE(isBright(image.pixelColor(segmentCentre(5) - QPoint(2, 0))));
  EXPECT_TRUE(isDim(image.pixelColor(segmentCentre(5) + QPoint(2, 0))));
  // Transparent outside the rounded corner, dark and nearly opaque inside.
  EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
  const QColor inside = image.pixelColor(102, 30);
  EXPECT_GT(inside.alpha(), 180);
  EXPECT_LT(inside.red(), 60);
}

TEST_F(HUDRenderTest, EverySymbolHasADrawing) {
  for (const char* symbol : {"sun.min.fill", "sun.max.fill", "speaker.slash.fill",
                             "speaker.wave.1.fill", "speaker.wave.2.fill", "speaker.wave.3.fill"}) {
    SCOPED_TRACE(symbol);
    EXPECT_FALSE(themeIconNames(symbol).empty());
    const QImage image = renderSymbol(symbol, 56, Qt::white, 1.0).toImage();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) opaque += image.pixelColor(x, y).alpha() > 128;
    }
    EXPECT_GT(opaque, 150);
  }
}

}  // namespace
}  // namespace quorrel
