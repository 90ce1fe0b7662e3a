#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <vector>

#include "platform/linux/display/ddc/ddc_channel_locator.h"

namespace quorrel::linux_backend {

// Where the desktop backend finds the machine's servers and devices. The defaults are the
// user's own session; tests point them at private servers and fake trees.
struct DesktopOptions {
  // The X display; empty means $DISPLAY.
  std::string displayName;
  // The Wayland display the session offers beside the X server (a socket name in
  // $XDG_RUNTIME_DIR or an absolute path); nullopt means $WAYLAND_DISPLAY, empty means none.
  // An X server in a session with one is XWayland, and the displays come from the compositor
  // when it can be reached.
  std::optional<std::string> waylandDisplay;
  // The sysfs class directory of the built-in panel's backlight.
  std::string backlightRoot = "/sys/class/backlight";
  // The sound server's address ("unix:/path"); empty means the user's default server.
  std::string soundServer;
  // PipeWire's own socket (a name in $XDG_RUNTIME_DIR or an absolute path): where it answers, the
  // session's sound is PipeWire's and is carried in its own protocol (see chooseAudioCarrier);
  // nullopt means the socket beside the pulse server's, empty means none (the pulse carrier).
  std::optional<std::string> pipewireRemote;
  // The program and arguments that watch the taps of this run (the program itself, started again
  // with kTapWatcherArgument; see TapWatcher); empty: none is started.
  std::vector<std::string> tapWatcherCommand;
  // The session bus ("unix:path=..."), where GNOME's and KDE Plasma's display services are
  // asked; empty means the user's own ($DBUS_SESSION_BUS_ADDRESS).
  std::string sessionBusAddress;
  // How often the CRTC ramps are compared with the ones the program set, to notice another
  // program replacing them (X reports no event for that).
  double tableCheckIntervalSeconds = 2.0;
  // Where the record of the ramps the program changed outlives it; empty means
  // $XDG_STATE_HOME/quorrel (~/.local/state/quorrel).
  std::string stateFolder;
  // Where the monitors' DDC/CI channels and, in a Wayland session, the outputs' EDIDs (the
  // DRM connectors under <sys>/class/drm) are looked for: the sysfs tree and the device nodes.
  DdcSystemRoots ddc;
  // Where the backends' reports of what they refused go, one line each (the diagnostic output in
  // the app); none when empty. Any thread.
  std::function<void(const std::string&)> report;
};

// The session's Wayland display by the options; empty when there is none.
inline std::string sessionWaylandDisplay(const DesktopOptions& options) {
  if (options.waylandDisplay) return *options.waylandDisplay;
  const char* variable = std::getenv("WAYLAND_DISPLAY");
  return variable ? variable : "";
}

}  // namespace quorrel::linux_backend
