// Every text of the popover is readable in the light and the dark appearance: measured on the
// rendered picture, each text's colour against the background it is drawn on reaches the
// contrast that small text needs (4.5:1). The pictures are kept in the test's folder of the
// build tree for a look by eye.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "app/simulator/simulated_machine.h"
#include "display/ddc_bridge.h"
#include "platform/sim/display/sim_display_scenarios.h"
#include "ui/qt/dark_palette.h"
#include "ui/qt/popover_model.h"
#include "ui/qt/popover_view.h"

namespace quorrel::ui {
namespace {

using simulator::SimulatedMachine;

// What small text needs against its background.
constexpr double kMinimumTextContrast = 4.5;

void ensureApplication() {
  static int argc = 1;
  static char name[] = "quorrel_ui_contrast_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

// The two appearances as the program gives them: Qt's own light palette, and its dark one.
QPalette appearance(bool dark) { return dark ? darkPalette() : QPalette(QColor(0xef, 0xef, 0xef)); }

double channel(int value) {
  const double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb rgb) {
  return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct MeasuredText {
  std::string text;
  double contrast = 0;
};

// The text's contrast in the picture: the commonest colour of its box is the background, the
// pixel that stands out most from it is the text's colour.
MeasuredText measure(const QImage& image, const QRect& box, const std::string& text) {
  std::map<QRgb, int> counts;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  }
  QRgb background = 0;
  int most = 0;
  for (const auto& [rgb, count] : counts) {
    if (count > most) most = count, background = rgb;
  }
  double best = 1;
  for (const auto& [rgb, count] : counts) best = std::max(best, contrast(rgb, background));
  return {text, best};
}

// Whether the item and its ancestors are shown, and every clipping ancestor holds its box.
bool isShownWhole(QQuickItem* item, const QRectF& box) {
  for (QQuickItem* i = item; i; i = i->parentItem()) {
    if (!i->isVisible() || i->opacity() <= 0) return false;
    if (i != item && i->clip() && !i->mapRectToScene(i->boundingRect()).contains(box)) return false;
  }
  return true;
}

void collectTexts(QQuickItem* item, std::vector<QQuickItem*>& texts) {
  for (QQuickItem* child : item->childItems()) {
    if (child->inherits("QQuickText") && !child->property("text").toString().trimmed().isEmpty()) {
      texts.push_back(child);
    }
    collectTexts(child, texts);
  }
}

// Renders the popover and measures every text shown whole.
std::vector<MeasuredText> measureTexts(SimulatedMachine& machine, bool dark, const QString& picture) {
  QGuiApplication::setPalette(appearance(dark));
  PopoverModel model(machine.controllers(), [] {});
  QQuickView view;
  loadPopoverView(view, model);
  EXPECT_EQ(view.status(), QQuickView::Ready);
  view.show();
  QImage image;
  for (int pass = 0; pass < 3; ++pass) {
    QCoreApplication::processEvents();
    image = view.grabWindow();
  }
  image = image.convertToFormat(QImage::Format_RGB32);
  const QDir folder(QStringLiteral(QUORREL_CONTRAST_PICTURE_DIR));
  folder.mkpath(QStringLiteral("."));
  image.save(folder.filePath(picture));

  const double scale = image.width() / view.width();
  std::vector<QQuickItem*> texts;
  collectTexts(view.rootObject(), texts);
  std::vector<MeasuredText> measured;
  for (QQuickItem* text : texts) {
    const QRectF scene = text->mapRectToScene(text->boundingRect());
    if (!isShownWhole(text, scene) || !QRectF(0, 0, view.width(), view.height()).contains(scene)) continue;
    const QRect box = QRectF(scene.x() * scale, scene.y() * scale, scene.width() * scale, scene.height() * scale)
                          .toAlignedRect()
                          .intersected(image.rect());
    if (box.isEmpty()) continue;
    measured.push_back(measure(image, box, text->property("text").toString().toStdString()));
  }
  return measured;
}

// A machine that shows every badge colour: a DDC/CI monitor, a software-dimmed one, the built-in
// panel, the bridge running, a failed installation in the banner.
void prepareEveryBadge(SimulatedMachine& machine) {
  machine.sim.eventTaps.setTrusted(true);
  const sim::LaptopWithTwoMonitors laptop = sim::addLaptopWithTwoMonitors(machine.sim);
  machine.sim.displays.ddc().addMonitor(laptop.dell, 70, 100);
  machine.sim.audio.addDevice(sim::SimAudioDeviceEntry::builtInSpeakers());
  machine.sim.audio.setDefaultOutput(machine.sim.audio.addDevice(sim::SimAudioDeviceEntry::typeCMonitor()));
}

TEST(PopoverContrast, EveryTextIsReadableInBothAppearances) {
  ensureApplication();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    SimulatedMachine machine;
    prepareEveryBadge(machine);
    machine.start(true);
    machine.dispatch.advance(DDCBridge::kProbeTimeout);
    const std::string archive = "https://tovarek.com/quorrel/Quorrel-2.1.zip";
    machine.updates->offerUpdate("2.1", archive);
    machine.sim.network.setResponse(archive, {404, "", true, 0.1});
    machine.updates->downloadAndInstall();
    machine.dispatch.advance(1.0);

    const std::vector<MeasuredText> texts =
        measureTexts(machine, dark, dark ? QStringLiteral("every-badge-dark.png") : QStringLiteral("every-badge.png"));
    EXPECT_GT(texts.size(), 20u) << "the texts were found";
    std::vector<std::string> seen;
    for (const MeasuredText& t : texts) {
      seen.push_back(t.text);
      EXPECT_GE(t.contrast, kMinimumTextContrast) << "\"" << t.text << "\"";
    }
    for (const char* expected : {"Smooth Gamma", "Hardware DDC/CI", "Active · Driverless", "Built-in"}) {
      EXPECT_NE(std::find(seen.begin(), seen.end(), expected), seen.end()) << expected << " was measured";
    }
  }
}

}  // namespace
}  // namespace quorrel::ui
