#pragma once

#include "base/geometry.h"

namespace quorrel {

// The gap between the status item and the popover.
inline constexpr double kPopoverGap = 4.0;

// Where the popover of `size` goes: centred under the status item `anchor`, or above it when
// the item sits in the lower half of the screen (a panel at the bottom), kept inside the
// screen's usable area `screen`. Coordinates have y growing downwards.
Point popoverOrigin(const Rect& anchor, const Rect& screen, const Size& size);

}  // namespace quorrel
