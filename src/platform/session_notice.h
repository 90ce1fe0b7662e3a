#pragma once

#include <string>

namespace quorrel::platform {

// A fact about the desktop session that the user must know to make sense of the controls. The
// platform names the fact; the interface words it in the user's language.
struct SessionNotice {
  enum class Kind {
    // The program runs through XWayland in a Wayland session: keys reach it only while an X11
    // window has the focus, and software dimming reaches only what XWayland draws.
    throughXWayland,
    // The desktop shows no tray icons, so the controls open as an ordinary window.
    noSystemTray,
  };
  Kind kind;
  // The desktop or compositor the fact is about, when the platform can name it; else empty.
  std::string subject;
  bool operator==(const SessionNotice&) const = default;
};

}  // namespace quorrel::platform
