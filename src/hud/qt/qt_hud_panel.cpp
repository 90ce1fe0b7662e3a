#include "hud/qt/qt_hud_panel.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

#include "hud/hud_placement.h"
#include "hud/qt/hud_content_painter.h"

namespace quorrel {

class HUDWindow : public QWidget {
 public:
  HUDWindow()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                             Qt::X11BypassWindowManagerHint),
        fade_(this, "windowOpacity") {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    const int side = static_cast<int>(kHUDSide);
    setFixedSize(side, side);
  }

  void setContent(const HUDContent& content) {
    content_ = content;
    update();
  }

  QPropertyAnimation& fade() { return fade_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintHUD(painter, content_, devicePixelRatioF());
  }

 private:
  HUDContent content_;
  QPropertyAnimation fade_;
};

QtHUDPanel::QtHUDPanel() = default;
QtHUDPanel::~QtHUDPanel() = default;

HUDWindow& QtHUDPanel::window() {
  if (!window_) window_ = std::make_unique<HUDWindow>();
  return *window_;
}

void QtHUDPanel::setContent(const HUDContent& content) { window().setContent(content); }

void QtHUDPanel::moveTo(Point origin) {
  // Screen coordinates count upwards from the bottom of the main screen; Qt counts downwards
  // from its top.
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return;
  const QRect mainFrame = primary->geometry();
  const double top = mainFrame.y() + mainFrame.height() - (origin.y + kHUDSide);
  window().move(qRound(mainFrame.x() + origin.x), qRound(top));
}

void QtHUDPanel::setAlpha(double alpha) {
  window().fade().stop();
  window().setWindowOpacity(alpha);
}

void QtHUDPanel::orderFrontRegardless() {
  window().show();
  window().raise();
}

void QtHUDPanel::animateFadeOut(double seconds) {
  QPropertyAnimation& fade = window().fade();
  fade.stop();
  fade.setDuration(qRound(seconds * 1000));
  fade.setStartValue(window().windowOpacity());
  fade.setEndValue(0.0);
  fade.start();
}

void QtHUDPanel::orderOut() { window().hide(); }

}  // namespace quorrel
