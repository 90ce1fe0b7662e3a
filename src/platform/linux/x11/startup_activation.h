#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorrel::linux_backend {

// The activation token a panel handed over with the click that opens a window: KDE's and
// GNOME's StatusNotifierItem hosts call ProvideXdgActivationToken before Activate, and the
// toolkit keeps the token in XDG_ACTIVATION_TOKEN. Taken once: the variable is removed, so that
// no later window and no program started from here reuses it. Empty when there is none, or when
// it is no usable token.
std::string takeActivationToken();

// Whether `token` can name a startup sequence: 1 to kMaxTokenLength bytes, none of them a
// control character.
bool isUsableActivationToken(std::string_view token);
inline constexpr std::size_t kMaxTokenLength = 256;

// The startup-notification message that ends the sequence `token` names: "remove: ID=token",
// the value in double quotes with backslash escapes where it has a space, a quote or a
// backslash.
std::string startupRemoveMessage(std::string_view token);

// Tells the window manager (on XWayland, the compositor) that `window` is the one the token's
// click asked for, as X11 startup notification does: the window's _NET_STARTUP_ID names the
// token, and a "remove" message ends the token's startup sequence, which the window manager
// matches with the window. Through the toolkit's own connection right after its map request,
// so that the window manager meets the window, its startup id and the end in that order.
void announceActivation(Display* toolkitConnection, Window window, const std::string& token);

}  // namespace quorrel::linux_backend
