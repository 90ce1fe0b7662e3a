#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <map>
#include <memory>

#include "app/shell/status_bar_host.h"

class QMenu;
class QQuickView;
class QSystemTrayIcon;

namespace quorrel {

// The status item as a system tray icon, the popover as a Qt Quick window and the context menu
// as a QMenu. Main thread only.
class QtStatusBarHost : public QObject, public StatusBarHost {
 public:
  QtStatusBarHost();
  ~QtStatusBarHost() override;

  // Loads the popover's root view into its window when the popover is set up (for example
  // ui::loadPopoverView with the popover model); without one the window shows an empty panel.
  void setPopoverContent(std::function<void(QQuickView&)> loadContent) {
    loadPopoverContent_ = std::move(loadContent);
  }

  // Called with the popover's native window each time the popover is shown, after the window
  // system was asked to show it: where the desktop hands over a proof of the user's click.
  void setOnPopoverShown(std::function<void(unsigned long window)> onShown) { onPopoverShown_ = std::move(onShown); }

  bool setupStatusItem(const std::string& symbolName, const std::string& shortTitle,
                       const std::string& toolTip,
                       std::function<void(std::optional<StatusClick>)> onClick) override;
  void setupPopover(bool anchored) override;
  bool isPopoverShown() const override;
  void showPopover() override;
  void closePopover() override;
  void popUpMenu(const std::vector<MenuEntry>& entries,
                 std::function<void(MenuAction)> onChoose) override;
  MonitorToken addOutsideClickMonitor(std::function<void()> handler) override;
  MonitorToken addKeyDownMonitor(std::function<bool(const KeyDown&)> handler) override;
  void removeMonitor(MonitorToken token) override;
  void terminate() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Beside the tray icon, or centred on the screen for the window without a tray.
  void placePopover();
  // Without a tray: the window's size hints are the content's size, so that tiling window
  // managers float it at that size.
  void fixStandaloneSize();
  QRect trayIconGeometry() const;

  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QQuickView> popover_;
  std::function<void(QQuickView&)> loadPopoverContent_;
  std::function<void(unsigned long)> onPopoverShown_;
  QPointer<QMenu> menu_;
  bool anchored_ = false;
  QTimer awaitTrayGeometry_;
  int trayGeometryPolls_ = 0;
  MonitorToken lastToken_ = 0;
  std::map<MonitorToken, QMetaObject::Connection> outsideClickMonitors_;
  std::map<MonitorToken, std::function<bool(const KeyDown&)>> keyDownMonitors_;
};

}  // namespace quorrel
