#pragma once

#include <string>

namespace quorrel::linux_backend {

// What the environment offers for windows, found before any toolkit connects.
struct GraphicalSessionFacts {
  // $DISPLAY, $WAYLAND_DISPLAY and $QT_QPA_PLATFORM; empty when unset.
  std::string display;
  std::string waylandDisplay;
  std::string qtPlatform;
  // Whether a connection to the X server named by $DISPLAY succeeded (false without one).
  bool xServerReachable = false;
};

// Reads the variables and, when DISPLAY is set, opens and closes one X connection.
GraphicalSessionFacts probeGraphicalSession();

}  // namespace quorrel::linux_backend
