#pragma once

#include <string>

namespace quorrel::platform {

// A fact about the desktop session that the user must know to make sense of the controls. The
// platform names the fact; the interface words it in the user's language.
struct SessionNotice {
  enum class Kind {
    // The program runs through XWayland in a Wayland session: keys reach it only while an X11
    // window has the focus.
    throughXWayland,
    // The desktop shows no tray icons, so the controls open as an ordinary window.
    noSystemTray,
    // The Wayland compositor lets no program set gamma tables: only the backlight and DDC/CI
    // monitors dim. The subject names the desktop when known.
    noSoftwareDimming,
    // GNOME's compositor takes gamma tables, but not on these displays (virtual or remote
    // monitors without CRTCs): only the backlight and DDC/CI monitors dim. Subject: "GNOME".
    noSoftwareDimmingOnTheseDisplays,
    // KDE Plasma before 6.2 lets no program dim by software; Plasma 6.2 brings a brightness
    // service for every display. Subject: "KDE Plasma 5", or "KDE Plasma" when the version is
    // not known.
    noSoftwareDimmingBeforePlasma62,
    // A Wayland session whose compositor could not be asked for its outputs: software dimming
    // goes through XWayland and reaches only what XWayland draws.
    softwareDimmingThroughXWayland,
    // The X server has several screens (":0.0", ":0.1"): the program controls the displays of
    // the screen it runs on only. The subject is that screen's number.
    oneOfSeveralXScreens,
  };
  Kind kind;
  // The desktop or compositor the fact is about, when the platform can name it; else empty.
  std::string subject;
  bool operator==(const SessionNotice&) const = default;
};

}  // namespace quorrel::platform
