#include "app/commands/session_choice.h"

namespace quorrel::commands {

namespace {

constexpr const char* kX11PlatformName = "xcb";

constexpr const char* kSourceTreeHeadlessHint =
    "To try it without a desktop, run scripts/try-headless.sh from the source folder; it starts a\n"
    "virtual X server with a tray and runs Quorrel on its simulated machine.\n";
constexpr const char* kInstalledHeadlessHint =
    "To try it without a desktop, run it on its simulated machine in a virtual X server:\n"
    "xvfb-run -a quorrel --simulate (package xvfb); without a tray its controls open in a window.\n";

}  // namespace

SessionChoice chooseSession(const linux_backend::GraphicalSessionFacts& facts, bool installed) {
  const bool wantsX11 = facts.qtPlatform.empty() || facts.qtPlatform == kX11PlatformName;
  // Another platform chosen on purpose (offscreen, for example) needs no X server.
  SessionChoice choice;
  if (!wantsX11) {
    choice.canStart = true;
  } else if (facts.xServerReachable) {
    choice.canStart = true;
    choice.useX11Platform = true;
    choice.throughXWayland = !facts.waylandDisplay.empty();
  } else if (!facts.display.empty()) {
    choice.message = "Quorrel cannot reach the X server at DISPLAY=" + facts.display + ".\n";
  } else if (!facts.waylandDisplay.empty()) {
    choice.message =
        "Quorrel works through X11, but this Wayland session offers no X server (DISPLAY is not set).\n"
        "Enable XWayland in the compositor (many start it on demand) and start Quorrel again.\n";
  } else {
    choice.message = std::string("Quorrel needs a graphical desktop, but neither DISPLAY nor WAYLAND_DISPLAY is set.\n") +
                     (installed ? kInstalledHeadlessHint : kSourceTreeHeadlessHint);
  }
  return choice;
}

}  // namespace quorrel::commands
