#include "app/shell/popover_placement.h"

#include <algorithm>

namespace quorrel {

Point popoverOrigin(const Rect& anchor, const Rect& screen, const Size& size) {
  const bool below = anchor.midY() < screen.midY();
  double x = anchor.midX() - size.width / 2;
  double y = below ? anchor.maxY() + kPopoverGap : anchor.minY() - kPopoverGap - size.height;
  // Keep it on the screen; a popover larger than the screen keeps its top-left corner visible.
  x = std::max(screen.minX(), std::min(x, screen.maxX() - size.width));
  y = std::max(screen.minY(), std::min(y, screen.maxY() - size.height));
  return {x, y};
}

}  // namespace quorrel
