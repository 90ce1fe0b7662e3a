#include "app/shell/popover_placement.h"

#include <algorithm>

namespace quorrel {

namespace {

enum class Edge { top, bottom, left, right };

// The screen edge nearest the item; a panel across the top or bottom wins a tie, as an item in
// the corner of such a panel is as near to the side edge.
Edge nearestEdge(const Rect& anchor, const Rect& screen) {
  const double top = anchor.minY() - screen.minY();
  const double bottom = screen.maxY() - anchor.maxY();
  const double left = anchor.minX() - screen.minX();
  const double right = screen.maxX() - anchor.maxX();
  const double vertical = std::min(top, bottom);
  if (vertical <= std::min(left, right)) return top <= bottom ? Edge::top : Edge::bottom;
  return left <= right ? Edge::left : Edge::right;
}

Point keptOnScreen(Point origin, const Rect& screen, const Size& size) {
  return {std::max(screen.minX(), std::min(origin.x, screen.maxX() - size.width)),
          std::max(screen.minY(), std::min(origin.y, screen.maxY() - size.height))};
}

}  // namespace

Point popoverOrigin(const Rect& anchor, const Rect& screen, const Size& size) {
  const double centredX = anchor.midX() - size.width / 2;
  const double centredY = anchor.midY() - size.height / 2;
  Point origin;
  switch (nearestEdge(anchor, screen)) {
    case Edge::top:
      origin = {centredX, anchor.maxY() + kPopoverGap};
      break;
    case Edge::bottom:
      origin = {centredX, anchor.minY() - kPopoverGap - size.height};
      break;
    case Edge::left:
      origin = {anchor.maxX() + kPopoverGap, centredY};
      break;
    case Edge::right:
      origin = {anchor.minX() - kPopoverGap - size.width, centredY};
      break;
  }
  return keptOnScreen(origin, screen, size);
}

Point standaloneWindowOrigin(const Rect& screen, const Size& size) {
  return keptOnScreen({screen.midX() - size.width / 2, screen.midY() - size.height / 2}, screen, size);
}

}  // namespace quorrel
