#pragma once

#include <string>

#include "platform/linux/x11/graphical_session.h"

namespace quorrel::commands {

// How the program starts in the session it finds. Quorrel's desktop backend speaks X11, so a
// Wayland session is served through XWayland; without an X server the program says so and
// ends instead of letting the toolkit abort.
struct SessionChoice {
  bool canStart = false;
  // The toolkit must use its X11 platform (set when Wayland is present too).
  bool useX11Platform = false;
  // Running under Wayland through XWayland.
  bool throughXWayland = false;
  // Why the program cannot start, for standard error; empty when it can.
  std::string message;
};

// `installed`: the program runs from an installed copy, which has no source folder beside it.
SessionChoice chooseSession(const linux_backend::GraphicalSessionFacts& facts, bool installed);

// What works through XWayland, for the log (the popover words it in the interface language).
// What software dimming reaches depends on the compositor; the displays say it.
inline constexpr const char* kXWaylandNotice =
    "Running through XWayland: the brightness and volume keys reach Quorrel only while an X11 "
    "window has the focus, so bind \"quorrel brightness up\" and the other commands in the "
    "compositor's keyboard shortcuts.";

}  // namespace quorrel::commands
