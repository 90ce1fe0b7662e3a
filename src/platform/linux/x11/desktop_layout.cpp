#include "platform/linux/x11/desktop_layout.h"

#include <algorithm>

namespace quorrel::linux_backend {

DesktopLayout::DesktopLayout(std::vector<RandrOutput> outputs, std::uint32_t primaryOutput) {
  std::erase_if(outputs, [](const RandrOutput& o) { return !o.isOnline(); });
  auto primary = std::find_if(outputs.begin(), outputs.end(),
                              [primaryOutput](const RandrOutput& o) { return o.id == primaryOutput; });
  // The main display leads; the others keep the server's order.
  if (primary != outputs.end()) std::rotate(outputs.begin(), primary, primary + 1);
  screens_ = std::move(outputs);
  if (!screens_.empty()) main_ = screens_.front().bounds;
}

const RandrOutput* DesktopLayout::find(std::uint32_t id) const {
  auto it = std::find_if(screens_.begin(), screens_.end(), [id](const RandrOutput& o) { return o.id == id; });
  return it == screens_.end() ? nullptr : &*it;
}

Rect DesktopLayout::toDisplayBounds(const Rect& root) const {
  return Rect{root.x - main_.x, root.y - main_.y, root.width, root.height};
}

Rect DesktopLayout::toScreenFrame(const Rect& root) const {
  return Rect{root.x - main_.x, main_.height - (root.y - main_.y) - root.height, root.width, root.height};
}

Point DesktopLayout::toScreenPoint(Point root) const {
  return Point{root.x - main_.x, main_.height - (root.y - main_.y)};
}

Point DesktopLayout::toDisplayPoint(Point root) const { return Point{root.x - main_.x, root.y - main_.y}; }

Rect intersectOrKeep(const Rect& frame, const Rect& area) {
  const double left = std::max(frame.minX(), area.minX());
  const double top = std::max(frame.minY(), area.minY());
  const double right = std::min(frame.maxX(), area.maxX());
  const double bottom = std::min(frame.maxY(), area.maxY());
  if (right <= left || bottom <= top) return frame;
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace quorrel::linux_backend
