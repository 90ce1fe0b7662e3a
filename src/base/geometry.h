#pragma once

namespace quorrel {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// A rectangle with its origin and size; which corner the origin names depends on the
// coordinate space of whoever hands it out (documented there).
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }

  // Containment with the minimum edges inside and the maximum edges outside.
  bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
  // Containment of the pointer in a frame whose y axis grows upward: the left and top edges
  // inside, the right and bottom edges outside.
  bool containsPointer(Point p) const { return p.x >= x && p.x < maxX() && p.y > y && p.y <= maxY(); }
};

}  // namespace quorrel
