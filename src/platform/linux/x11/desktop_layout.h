#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "platform/linux/x11/randr_screen.h"

namespace quorrel::linux_backend {

// Where the online outputs lie, and the conversions between the X server's root-window
// coordinates and the two coordinate spaces the program works in:
// - global display coordinates: origin at the top-left corner of the main display, y downwards;
// - screen coordinates: origin at the bottom-left corner of the main display, y upwards.
// The main display is the RandR primary output when it is online, else the first online output.
class DesktopLayout {
 public:
  DesktopLayout(std::vector<RandrOutput> outputs, std::uint32_t primaryOutput);

  // The online outputs, the main one first, the others in the server's order.
  const std::vector<RandrOutput>& screens() const { return screens_; }
  // The online output with this identifier; nullptr when there is none.
  const RandrOutput* find(std::uint32_t id) const;

  // A root-window rectangle in global display coordinates.
  Rect toDisplayBounds(const Rect& root) const;
  // A root-window rectangle in screen coordinates.
  Rect toScreenFrame(const Rect& root) const;
  // A root-window pixel position in screen coordinates: a pixel's row is its top edge, counted
  // upward from the main display's bottom edge, so that the pointer test of a frame (top edge
  // inside, bottom edge outside) finds the screen showing it.
  Point toScreenPoint(Point root) const;
  // A root-window position in global display coordinates.
  Point toDisplayPoint(Point root) const;

 private:
  std::vector<RandrOutput> screens_;
  Rect main_;
};

// The part of `frame` that also lies in `area`; `frame` itself when they do not meet.
Rect intersectOrKeep(const Rect& frame, const Rect& area);

}  // namespace quorrel::linux_backend
