#pragma once

#include "base/geometry.h"

namespace quorrel {

// The gap between the status item and the popover.
inline constexpr double kPopoverGap = 4.0;

// Where the popover of `size` goes beside the status item `anchor`, on the side away from the
// screen edge the item's panel sits on: under an item at the top, above one at the bottom, to
// the right of one on the left edge and to the left of one on the right edge, centred on the
// item along that edge. It stays inside the screen's usable area `screen`; a popover larger
// than the screen keeps its top-left corner visible. Coordinates have y growing downwards.
Point popoverOrigin(const Rect& anchor, const Rect& screen, const Size& size);

// Where a window of `size` goes on a screen without a tray: centred in the usable area
// `screen`, its top-left corner kept visible.
Point standaloneWindowOrigin(const Rect& screen, const Size& size);

}  // namespace quorrel
