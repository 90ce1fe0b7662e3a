#pragma once

#include <X11/Xlib.h>

#include <string>

namespace quorrel::linux_backend {

// The activation token a panel handed over with the click that opens a window: KDE's and
// GNOME's StatusNotifierItem hosts call ProvideXdgActivationToken before Activate, and the
// toolkit keeps the token in XDG_ACTIVATION_TOKEN. Taken once: the variable is removed, so that
// no later window and no program started from here reuses it. Empty when there is none, or when
// it is longer than 256 bytes or has a control character (any peer on the session bus can
// hand one over).
std::string takeActivationToken();

// Tells the window manager (on XWayland, the compositor) that `window` is the one the token's
// click asked for, as X11 startup notification does: the window's _NET_STARTUP_ID names the
// token, and a "remove" message ends the token's startup sequence, which the window manager
// matches with the window. Through the toolkit's own connection right after its map request,
// so that the window manager meets the window, its startup id and the end in that order.
void announceActivation(Display* toolkitConnection, Window window, const std::string& token);

}  // namespace quorrel::linux_backend
