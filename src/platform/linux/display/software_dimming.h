#pragma once

#include <cstdint>
#include <string>

namespace quorrel::linux_backend {

// What the session offers for software dimming (gamma tables), found at start.
struct SoftwareDimmingFacts {
  // The displays come from a Wayland compositor, not from an X server.
  bool waylandOutputs = false;
  // The compositor's registry offers zwlr_gamma_control_manager_v1.
  bool gammaControlOffered = false;
  // $XDG_CURRENT_DESKTOP (a colon-separated list such as "ubuntu:GNOME") and
  // $XDG_SESSION_DESKTOP; empty when unset.
  std::string currentDesktop;
  std::string sessionDesktop;
};

// How the displays' gamma tables are reached.
enum class SoftwareDimming : std::uint8_t {
  // X RandR CRTC gamma.
  randrGamma,
  // The wlroots gamma-control protocol, one control per output.
  waylandGammaControl,
  // No client gamma protocol: only the backlight and DDC/CI dim.
  unavailable,
};

// Why software dimming is unavailable, for the one line the controls show about it.
enum class SoftwareDimmingNotice : std::uint8_t {
  none,
  // GNOME (Mutter) on Wayland.
  gnomeWayland,
  // KDE Plasma (KWin) on Wayland.
  kdeWayland,
  // Another Wayland compositor without the gamma-control protocol.
  otherWayland,
};

SoftwareDimming chooseSoftwareDimming(const SoftwareDimmingFacts& facts);
SoftwareDimmingNotice softwareDimmingNotice(const SoftwareDimmingFacts& facts);

// The facts' desktop names from the environment.
SoftwareDimmingFacts withDesktopFromEnvironment(SoftwareDimmingFacts facts);

// The line for the controls: why software dimming is unavailable; empty for `none`.
std::string describe(SoftwareDimmingNotice notice);

// The log's line on what software dimming reaches in the session; empty in a plain X11 session.
// `throughXWayland`: the program's windows go through XWayland in a Wayland session.
std::string describeSoftwareDimming(const SoftwareDimmingFacts& facts, bool throughXWayland);

}  // namespace quorrel::linux_backend
