#pragma once

#include <string>

#include "platform/linux/display/ddc/ddc_channel_locator.h"

namespace quorrel::linux_backend {

// Where the desktop backend finds the machine's servers and devices. The defaults are the
// user's own session; tests point them at private servers and fake trees.
struct DesktopOptions {
  // Which window system's outputs the displays come from. `session`: a Wayland compositor's
  // when the session names one (the option below or $WAYLAND_DISPLAY) and it can be reached,
  // else the X server's.
  enum class OutputServer { session, x11, wayland };
  OutputServer outputServer = OutputServer::session;
  // The X display; empty means $DISPLAY.
  std::string displayName;
  // The Wayland display: a socket name in $XDG_RUNTIME_DIR or an absolute path; empty means
  // $WAYLAND_DISPLAY.
  std::string waylandDisplay;
  // The sysfs class directory of the built-in panel's backlight.
  std::string backlightRoot = "/sys/class/backlight";
  // The sound server's address ("unix:/path"); empty means the user's default server.
  std::string soundServer;
  // How often the CRTC ramps are compared with the ones the program set, to notice another
  // program replacing them (X reports no event for that).
  double tableCheckIntervalSeconds = 2.0;
  // Where the record of the ramps the program changed outlives it; empty means
  // $XDG_STATE_HOME/quorrel (~/.local/state/quorrel).
  std::string stateFolder;
  // Where the monitors' DDC/CI channels and, in a Wayland session, the outputs' EDIDs (the
  // DRM connectors under <sys>/class/drm) are looked for: the sysfs tree and the device nodes.
  DdcSystemRoots ddc;
};

}  // namespace quorrel::linux_backend
