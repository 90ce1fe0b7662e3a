#include "app/qt_status_bar_host.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickView>
#include <QtMath>
#include <QScreen>
#include <QSystemTrayIcon>

#include "app/shell/popover_placement.h"
#include "hud/palette.h"
#include "hud/qt/hud_symbol_icons.h"
#include "hud/symbol_stand_ins.h"

namespace quorrel {

namespace {

constexpr int kShortTitleIconSize = 22;
// While the tray has not placed the icon, its geometry is looked for this often, this many times.
constexpr int kTrayGeometryPollMilliseconds = 50;
constexpr int kTrayGeometryPollLimit = 100;

// The icon theme's icon for a system symbol, else our own drawing in amber; null when there is
// neither.
QIcon symbolIcon(const std::string& symbolName) {
  const QString name = QString::fromStdString(symbolName);
  if (const QString themeName = themeIconForSymbol(name); !themeName.isEmpty()) {
    return QIcon::fromTheme(themeName);
  }
  if (indicatorDrawingPath(symbolName).empty()) return {};
  const RGBAColor& amber = palette::amber;
  return QIcon(renderSymbol(name, kShortTitleIconSize,
                            QColor::fromRgbF(float(amber.red), float(amber.green), float(amber.blue)),
                            qApp->devicePixelRatio()));
}

// The short title drawn as an icon, for a symbol that cannot be drawn.
QIcon titleIcon(const std::string& title) {
  QPixmap pixmap(kShortTitleIconSize, kShortTitleIconSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(kShortTitleIconSize / 2);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromStdString(title));
  return QIcon(pixmap);
}

Rect toRect(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

}  // namespace

QtStatusBarHost::QtStatusBarHost() {
  qApp->installEventFilter(this);
  awaitTrayGeometry_.setInterval(kTrayGeometryPollMilliseconds);
  connect(&awaitTrayGeometry_, &QTimer::timeout, this, [this] {
    const bool known = !trayIconGeometry().isEmpty();
    if (known && isPopoverShown()) placePopover();
    if (known || !isPopoverShown() || ++trayGeometryPolls_ >= kTrayGeometryPollLimit) {
      awaitTrayGeometry_.stop();
      trayGeometryPolls_ = 0;
    }
  });
}

QtStatusBarHost::~QtStatusBarHost() {
  qApp->removeEventFilter(this);
  if (menu_) delete menu_;
}

bool QtStatusBarHost::setupStatusItem(const std::string& symbolName, const std::string& shortTitle,
                                      const std::string& toolTip,
                                      std::function<void(std::optional<StatusClick>)> onClick) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  QIcon icon = symbolIcon(symbolName);
  if (icon.availableSizes().isEmpty() && icon.pixmap(kShortTitleIconSize).isNull()) icon = titleIcon(shortTitle);
  tray_ = std::make_unique<QSystemTrayIcon>(icon);
  tray_->setToolTip(QString::fromStdString(toolTip));
  connect(tray_.get(), &QSystemTrayIcon::activated, this,
          [onClick = std::move(onClick)](QSystemTrayIcon::ActivationReason reason) {
            const bool control = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
            switch (reason) {
              case QSystemTrayIcon::Trigger:
              // The second press of a quick pair arrives only as a double click; it is a click
              // of its own.
              case QSystemTrayIcon::DoubleClick:
                return onClick(StatusClick{StatusClick::Button::left, control});
              case QSystemTrayIcon::Context:
                return onClick(StatusClick{StatusClick::Button::right, control});
              case QSystemTrayIcon::Unknown:
                return onClick(std::nullopt);
              case QSystemTrayIcon::MiddleClick:
                return;
            }
          });
  tray_->show();
  return true;
}

void QtStatusBarHost::setupPopover(bool anchored) {
  anchored_ = anchored;
  popover_ = std::make_unique<QQuickView>();
  popover_->setTitle(QStringLiteral("Quorrel"));
  popover_->setResizeMode(QQuickView::SizeViewToRootObject);
  if (loadPopoverContent_) {
    loadPopoverContent_(*popover_);
  } else {
    popover_->setSource(QUrl(QStringLiteral("qrc:/qml/Popover.qml")));
  }
  if (anchored) {
    // A tool window has no taskbar entry.
    popover_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  } else {
    // A dialog with a fixed size: tiling window managers float it instead of tiling it across
    // the output.
    popover_->setFlags(Qt::Dialog);
    fixStandaloneSize();
    if (QQuickItem* root = popover_->rootObject()) {
      connect(root, &QQuickItem::widthChanged, this, [this] { fixStandaloneSize(); });
      connect(root, &QQuickItem::heightChanged, this, [this] { fixStandaloneSize(); });
    }
  }
  // The content sets the height once the controllers have published, often after the first
  // showing: the window is placed again whenever its size changes.
  const auto placeAgain = [this] {
    if (popover_->isVisible()) placePopover();
  };
  connect(popover_.get(), &QWindow::widthChanged, this, placeAgain);
  connect(popover_.get(), &QWindow::heightChanged, this, placeAgain);
}

void QtStatusBarHost::fixStandaloneSize() {
  const QQuickItem* root = popover_->rootObject();
  if (!root || root->width() <= 0 || root->height() <= 0) return;
  const QSize size(qCeil(root->width()), qCeil(root->height()));
  popover_->setMinimumSize(size);
  popover_->setMaximumSize(size);
  popover_->resize(size);
}

bool QtStatusBarHost::isPopoverShown() const { return popover_ && popover_->isVisible(); }

void QtStatusBarHost::showPopover() {
  if (!popover_) return;
  placePopover();
  popover_->show();
  if (onPopoverShown_) onPopoverShown_(static_cast<unsigned long>(popover_->winId()));
  popover_->raise();
  popover_->requestActivate();
  // A tray that has not embedded the icon yet gives no geometry; the popover moves beside the
  // icon as soon as it has one.
  if (anchored_ && trayIconGeometry().isEmpty()) awaitTrayGeometry_.start();
}

QRect QtStatusBarHost::trayIconGeometry() const { return tray_ ? tray_->geometry() : QRect(); }

void QtStatusBarHost::placePopover() {
  if (!anchored_) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const Size size{double(popover_->width()), double(popover_->height())};
    const Point origin = standaloneWindowOrigin(toRect(screen->availableGeometry()), size);
    popover_->setPosition(int(origin.x), int(origin.y));
    return;
  }
  QRect anchor = trayIconGeometry();
  if (anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(1, 1));  // Trays that give no geometry.
  QScreen* screen = QGuiApplication::screenAt(anchor.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  const Size size{double(popover_->width()), double(popover_->height())};
  const Point origin = popoverOrigin(toRect(anchor), toRect(screen->availableGeometry()), size);
  popover_->setPosition(int(origin.x), int(origin.y));
}

void QtStatusBarHost::closePopover() {
  if (popover_) popover_->hide();
}

void QtStatusBarHost::popUpMenu(const std::vector<MenuEntry>& entries,
                                std::function<void(MenuAction)> onChoose) {
  if (menu_) menu_->deleteLater();
  menu_ = new QMenu();
  menu_->setAttribute(Qt::WA_DeleteOnClose);
  for (const MenuEntry& entry : entries) {
    if (entry.isSeparator) {
      menu_->addSeparator();
      continue;
    }
    // A tab in the title sets the shortcut's text in the menu, in place of the toolkit's own
    // (which is not translated).
    const std::string title = entry.shortcutText.empty() ? entry.title : entry.title + "\t" + entry.shortcutText;
    QAction* action = menu_->addAction(QString::fromStdString(title));
    if (!entry.keyEquivalent.empty()) {
      // Qt's Control modifier is the Command key on macOS.
      action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(entry.keyEquivalent).toUpper()));
    }
    if (entry.action) {
      connect(action, &QAction::triggered, this, [onChoose, chosen = *entry.action] { onChoose(chosen); });
    }
  }
  const QRect anchor = tray_ ? tray_->geometry() : QRect();
  menu_->popup(anchor.isEmpty() ? QCursor::pos() : anchor.bottomLeft());
}

MonitorToken QtStatusBarHost::addOutsideClickMonitor(std::function<void()> handler) {
  const MonitorToken token = ++lastToken_;
  if (!popover_) return token;
  // Another program took the focus: the user clicked outside. Focus moving to another window of
  // this program (the simulator's, whose buttons work the popover) is not a click outside.
  outsideClickMonitors_[token] =
      connect(qApp, &QGuiApplication::focusWindowChanged, this, [handler = std::move(handler)](QWindow* focus) {
        if (!focus) handler();
      });
  return token;
}

MonitorToken QtStatusBarHost::addKeyDownMonitor(std::function<bool(const KeyDown&)> handler) {
  const MonitorToken token = ++lastToken_;
  keyDownMonitors_[token] = std::move(handler);
  return token;
}

void QtStatusBarHost::removeMonitor(MonitorToken token) {
  if (const auto it = outsideClickMonitors_.find(token); it != outsideClickMonitors_.end()) {
    disconnect(it->second);
    outsideClickMonitors_.erase(it);
  }
  keyDownMonitors_.erase(token);
}

void QtStatusBarHost::terminate() { QCoreApplication::quit(); }

bool QtStatusBarHost::eventFilter(QObject* watched, QEvent* event) {
  // Key presses reach the window first and then its items; the window's copy is the one.
  if (event->type() != QEvent::KeyPress || !watched->isWindowType() || keyDownMonitors_.empty()) {
    return QObject::eventFilter(watched, event);
  }
  const auto* press = static_cast<QKeyEvent*>(event);
  const int key = press->key();
  const QString characters = key >= Qt::Key_A && key <= Qt::Key_Z ? QString(QChar('a' + (key - Qt::Key_A)))
                                                                 : press->text();
  const KeyDown down{(press->modifiers() & Qt::ControlModifier) != 0, characters.toStdString()};
  auto monitors = keyDownMonitors_;
  for (auto& [token, handler] : monitors) {
    if (handler(down)) return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quorrel
