#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace quorrel {

// A question the indicator surface's choice may need answered by asking the session.
enum class IndicatorProbe : std::uint8_t {
  // Connect to the Wayland compositor: does it offer layer-shell (with wl_compositor and wl_shm)?
  layerShellOverlay,
};

// What the session told so far; an unset answer is a question not asked yet.
struct IndicatorSessionFacts {
  // The program runs the simulated Mac, not on the real desktop.
  bool simulated = false;
  // The session names a Wayland display.
  bool waylandDisplayNamed = false;
  // An overlay surface of the compositor's layer shell could be made.
  std::optional<bool> layerShellOverlay;
};

// The surface the on-screen indicator is drawn on.
enum class IndicatorSurface : std::uint8_t {
  // An overlay-layer surface of the Wayland compositor.
  compositorOverlay,
  // A window of the X server (XWayland's in a Wayland session).
  xWindow,
  // A window placed where the simulated machine's screen lies on this one.
  simulatedScreenWindow,
};

// The one list that picks the indicator's surface from the session's facts: the next question
// to ask while the facts cannot decide yet, then the surface.
// - The simulated Mac: a window on its simulated screen.
// - A Wayland session whose compositor offers layer-shell: an overlay of the compositor's.
// - Elsewhere: a window of the X server.
std::variant<IndicatorProbe, IndicatorSurface> chooseIndicatorSurface(const IndicatorSessionFacts& facts);

}  // namespace quorrel
