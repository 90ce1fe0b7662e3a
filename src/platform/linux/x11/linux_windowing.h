#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/desktop_options.h"
#include "platform/linux/display/display_outputs.h"
#include "platform/linux/system/status_notifier_host.h"
#include "platform/linux/x11/desktop_layout.h"
#include "platform/linux/x11/randr_screen.h"
#include "platform/linux/x11/screen_change_watch.h"
#include "platform/linux/x11/x_display.h"
#include "platform/windowing.h"

namespace quorrel::linux_backend {

// The X server's screens (one per online RandR output, numbered by the output's XID like the
// displays), the pointer and the session's notices (XWayland, no system tray), over a
// connection of the main thread's own. The screens are read once and again only after a RandR
// event, a change of the work area, a wake or a change of the displays (see `invalidate`), so
// that the pointer's position costs one request and the screens none.
class LinuxWindowing : public platform::Windowing {
 public:
  explicit LinuxWindowing(const DesktopOptions& options);
  ~LinuxWindowing() override;

  std::vector<platform::ScreenInfo> screens() const override;
  std::optional<platform::ScreenInfo> mainScreen() const override;
  Point mouseLocation() const override;
  std::vector<platform::SessionNotice> sessionNotices() const override;
  // Numbers and names the screens as the displays are when those come from another window
  // system (the compositor's outputs in a Wayland session, where this server is XWayland and
  // calls its outputs "XWAYLAND0"): called with each RandR output's name and root-window
  // rectangle; an output it does not know has no number and keeps its own name. Without it a
  // screen's number is its output's XID. Before the first query.
  using ScreenNumbering = std::function<std::optional<ShownDisplay>(const std::string& name, const Rect& rootBounds)>;
  void setScreenNumbering(ScreenNumbering numbering) {
    numbering_ = std::move(numbering);
    invalidate();
  }
  // A notice another area of the backend found at start (the displays' about software
  // dimming), told after the window system's own. Before the first query.
  void addSessionNotice(platform::SessionNotice notice) { extraNotices_.push_back(std::move(notice)); }
  // Marks what was read of the server as stale, so that the next question reads it again: for
  // what the watch cannot see (a wake, the displays' numbering changing). Any thread.
  void invalidate() { stale_.store(true); }

 private:
  // The window manager's work area of the current desktop in root coordinates (the root less
  // docks and panels); nullopt without a window manager that publishes it.
  std::optional<Rect> workArea() const;

  // Whether a tray (a system tray selection owner of the default screen) shows icons now.
  bool hasSystemTray() const;

  // Reads the outputs, the work area and the screens again when they are stale.
  void refreshIfStale() const;

  bool throughXWayland_;
  // The Wayland compositor XWayland runs under, as its users know it; empty when unknown.
  std::string waylandCompositor_;
  std::vector<platform::SessionNotice> extraNotices_;
  ScreenNumbering numbering_;
  XDisplay connection_;
  RandrScreen screen_;
  // What was read of the server: the layout of the online outputs and the screens. Read again
  // on the next question once `stale_` is set; always read again without a watch.
  mutable std::atomic<bool> stale_{true};
  mutable std::optional<DesktopLayout> layout_;
  mutable std::vector<platform::ScreenInfo> screens_;
  // Made on the first question without an X tray.
  mutable std::unique_ptr<StatusNotifierHostWatch> statusNotifierHost_;
  // Last: its thread sets `stale_` and is stopped first.
  std::unique_ptr<ScreenChangeWatch> watch_;
};

// The name a screen shows: the monitor's own name from its EDID, else the connector's name.
std::string screenName(const RandrOutput& output);

}  // namespace quorrel::linux_backend
