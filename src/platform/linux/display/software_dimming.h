#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/session_notice.h"

namespace quorrel::linux_backend {

// What the session offers for software dimming (gamma tables), found at start.
struct SoftwareDimmingFacts {
  // The session names a Wayland display.
  bool waylandSession = false;
  // The displays come from that compositor (it was reached), not from an X server.
  bool waylandOutputs = false;
  // The compositor's registry offers zwlr_gamma_control_manager_v1.
  bool gammaControlOffered = false;
  // $XDG_CURRENT_DESKTOP (a colon-separated list such as "ubuntu:GNOME") and
  // $XDG_SESSION_DESKTOP; empty when unset.
  std::string currentDesktop;
  std::string sessionDesktop;
  // GNOME's compositor runs its display configuration service on the session bus, and it says
  // that its CRTCs take gamma ramps (NightLightSupported; false for virtual monitors).
  bool mutterDisplayConfigRunning = false;
  bool mutterGammaSupported = false;
  // KDE Plasma's (6.2 and later) brightness service runs on the session bus.
  bool plasmaBrightnessRunning = false;
  // $KDE_SESSION_VERSION ("5", "6"); empty when unset.
  std::string kdeSessionVersion;
};

// How the displays' gamma tables are reached.
enum class SoftwareDimming : std::uint8_t {
  // X RandR CRTC gamma (through XWayland in a Wayland session whose compositor was not reached).
  randrGamma,
  // The wlroots gamma-control protocol, one control per output.
  waylandGammaControl,
  // GNOME's compositor's CRTC gamma calls over its display configuration service.
  mutterCrtcGamma,
  // No gamma tables, but KDE Plasma's brightness service dims every display it knows (its
  // backlights, DDC/CI monitors and KWin's own dimming): the displays' levels go through it.
  plasmaBrightness,
  // No client gamma protocol: only the backlight and DDC/CI dim.
  unavailable,
};

SoftwareDimming chooseSoftwareDimming(const SoftwareDimmingFacts& facts);
// For the log: "X RandR", "the compositor's gamma control" or that there is nothing.
const char* describe(SoftwareDimming dimming);

// The one line the controls show about software dimming in this session, if any: none where it
// works, why not where the compositor offers no gamma control (naming GNOME or KDE Plasma when
// the desktop names tell them), and that it reaches only XWayland when the compositor's outputs
// could not be read.
std::optional<platform::SessionNotice> softwareDimmingNotice(const SoftwareDimmingFacts& facts);

// The facts' desktop names from the environment.
SoftwareDimmingFacts withDesktopFromEnvironment(SoftwareDimmingFacts facts);

}  // namespace quorrel::linux_backend
