#include "hud/qt/overlay_hud_panel.h"

#include <QImage>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantAnimation>

#include "hud/hud_placement.h"
#include "hud/qt/hud_content_painter.h"

namespace quorrel {

namespace {

// Where the indicator goes on an output the compositor chooses: as it is placed on any screen.
platform::OverlayPlacement unknownScreenPlacement() {
  platform::OverlayPlacement placement;
  placement.anchors = platform::OverlayPlacement::bottom;
  placement.marginBottom = static_cast<int>(kHUDBottomOffset);
  return placement;
}

}  // namespace

OverlayHUDPanel::OverlayHUDPanel(platform::OverlaySurface& surface)
    : surface_(surface),
      events_(std::make_unique<QSocketNotifier>(surface.eventDescriptor(), QSocketNotifier::Read)),
      fade_(std::make_unique<QVariantAnimation>()),
      redrawTimer_(std::make_unique<QTimer>()),
      placement_(unknownScreenPlacement()) {
  redrawTimer_->setSingleShot(true);
  redrawTimer_->setInterval(0);
  QObject::connect(redrawTimer_.get(), &QTimer::timeout, [this] { redraw(); });
  QObject::connect(events_.get(), &QSocketNotifier::activated, [this] { handleEvents(); });
  QObject::connect(fade_.get(), &QVariantAnimation::valueChanged, [this](const QVariant& value) {
    alpha_ = value.toDouble();
    scheduleRedraw();
  });
}

OverlayHUDPanel::~OverlayHUDPanel() {
  fade_->stop();
  surface_.hide();
}

void OverlayHUDPanel::setContent(const HUDContent& content) {
  content_ = content;
  scheduleRedraw();
}

void OverlayHUDPanel::moveTo(Point origin) {
  (void)origin;
  // Without a screen the compositor chooses the output.
  output_ = {};
  placement_ = unknownScreenPlacement();
  scheduleRedraw();
}

void OverlayHUDPanel::placeOn(const platform::ScreenInfo& screen, Point origin) {
  output_ = platform::OverlayOutput{screen.outputName, screen.outputBounds};
  placement_ = hudOverlayPlacement(screen.visibleFrame, origin);
  scheduleRedraw();
}

void OverlayHUDPanel::setAlpha(double alpha) {
  fade_->stop();
  alpha_ = alpha;
  scheduleRedraw();
}

void OverlayHUDPanel::orderFrontRegardless() {
  shown_ = true;
  scheduleRedraw();
}

void OverlayHUDPanel::animateFadeOut(double seconds) {
  fade_->stop();
  fade_->setDuration(qRound(seconds * 1000));
  fade_->setStartValue(alpha_);
  fade_->setEndValue(0.0);
  fade_->start();
}

void OverlayHUDPanel::orderOut() {
  fade_->stop();
  shown_ = false;
  redrawWaiting_ = false;
  redrawTimer_->stop();
  surface_.hide();
}

void OverlayHUDPanel::scheduleRedraw() {
  if (shown_) redrawTimer_->start();
}

void OverlayHUDPanel::redraw() {
  if (!shown_) return;
  const int side = static_cast<int>(kHUDSide);
  const std::optional<platform::OverlayCanvas> canvas = surface_.beginFrame(output_, side, side);
  redrawWaiting_ = !canvas;
  if (!canvas) return;
  QImage image(canvas->pixels, canvas->width, canvas->height, canvas->stride, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(canvas->scale);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setOpacity(alpha_);
    paintHUD(painter, content_, canvas->scale);
  }
  surface_.present(placement_);
}

void OverlayHUDPanel::handleEvents() {
  if (!surface_.dispatch()) {
    // The compositor is gone; its descriptor would stay readable for ever.
    events_->setEnabled(false);
    return;
  }
  if (redrawWaiting_) redraw();
}

}  // namespace quorrel
