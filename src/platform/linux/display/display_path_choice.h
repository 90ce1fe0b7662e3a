#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/linux/display/software_dimming.h"
#include "platform/session_notice.h"

namespace quorrel::linux_backend {

// A question the display paths' choice may need answered by asking the session. Each is asked at
// most once and only where the answer can change the choice: GNOME's property, for one, is read
// only where the compositor offers no gamma control (reading a ramp elsewhere has crashed mutter).
enum class DisplayProbe : std::uint8_t {
  // Connect to the Wayland compositor: is it reached, and does it offer zwlr_gamma_control_manager_v1?
  compositor,
  // Ask GNOME's display configuration service: does it run, and does it say NightLightSupported?
  mutterService,
  // Read the outputs through GNOME's display configuration service.
  mutterOutputs,
  // Ask whether KDE Plasma's (6.2 and later) brightness service runs.
  plasmaBrightness,
};

// What the session told so far; an unset answer is a question not asked yet.
struct DisplaySessionFacts {
  // The session names a Wayland display.
  bool waylandSession = false;
  // $XDG_CURRENT_DESKTOP, $XDG_SESSION_DESKTOP and $KDE_SESSION_VERSION; empty when unset.
  std::string currentDesktop;
  std::string sessionDesktop;
  std::string kdeSessionVersion;
  // The compositor was reached and listed its outputs.
  std::optional<bool> compositorReached;
  // Its registry offers the wlroots gamma control (false when it was not reached).
  bool gammaControlOffered = false;
  // GNOME's display configuration service runs on the session bus.
  std::optional<bool> mutterServiceRunning;
  // It says its CRTCs take gamma ramps (false for virtual monitors, or where it does not run).
  bool mutterGammaSupported = false;
  // Its outputs could be read.
  std::optional<bool> mutterOutputsReached;
  // KDE Plasma's brightness service runs on the session bus.
  std::optional<bool> plasmaBrightnessRunning;
};

// Where the outputs (their list, EDIDs and gamma tables) come from.
enum class DisplayOutputSource : std::uint8_t {
  // The X server's RandR (XWayland's in a Wayland session whose compositor was not reached).
  xRandr,
  // The Wayland compositor's outputs and its gamma control, where it has one.
  compositor,
  // GNOME's display configuration service.
  mutter,
};

// How external monitors' own brightness is reached (the built-in panel's is always the sysfs
// backlight, where the machine has one).
enum class MonitorBrightness : std::uint8_t {
  // DDC/CI over the connector's i2c-dev bus.
  ddcCi,
  // KDE Plasma's brightness service for the monitors it knows (it drives their DDC/CI itself),
  // DDC/CI for the others.
  plasmaThenDdcCi,
};

// The display paths chosen for the session.
struct DisplayPaths {
  DisplayOutputSource outputs = DisplayOutputSource::xRandr;
  SoftwareDimming dimming = SoftwareDimming::randrGamma;
  MonitorBrightness monitors = MonitorBrightness::ddcCi;
  // The compositor's outputs are the displays, so XWayland's screens are numbered after them.
  bool screensFollowCompositor = false;
  // The one line the controls show about dimming, if any (it names the desktop where no
  // dimming path exists and the desktop names tell it).
  std::optional<platform::SessionNotice> notice;
  bool operator==(const DisplayPaths&) const = default;
};

// The one list that picks the display paths from the session's facts: the next question to ask
// while the facts cannot decide yet, then the paths.
// - X11 session: RandR.
// - Wayland, compositor with the gamma control (wlroots): the compositor's outputs and control.
// - Wayland without it, GNOME's service taking ramps and its outputs readable: GNOME's service.
// - Wayland without any gamma path, compositor reached: its outputs; KDE Plasma's brightness
//   service dims where it runs, else nothing dims by software (the notice names the desktop).
// - Wayland, compositor not reached and no GNOME path: XWayland's RandR (the notice says so).
std::variant<DisplayProbe, DisplayPaths> chooseDisplayPaths(const DisplaySessionFacts& facts);

// Asks `probe` each question the choice needs, in turn, and answers the paths. `probe` writes
// its answer into the facts.
DisplayPaths settleDisplayPaths(DisplaySessionFacts facts,
                                const std::function<void(DisplayProbe, DisplaySessionFacts&)>& probe);

// The session's facts that need no asking: whether it names a Wayland display, and the
// desktop names from the environment.
DisplaySessionFacts displaySessionFacts(bool waylandSession);

}  // namespace quorrel::linux_backend
