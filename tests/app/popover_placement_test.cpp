#include "app/shell/popover_placement.h"

#include <gtest/gtest.h>

namespace quorrel {
namespace {

constexpr Size kPopover{362, 400};
constexpr Rect kScreen{0, 0, 1920, 1080};

TEST(PopoverPlacement, HangsCentredUnderTheItemOrAboveItAndStaysOnScreen) {
  struct Case {
    const char* where;
    Rect anchor;
    Point expected;
  };
  const Case cases[] = {
      {"top panel, middle", {1000, 0, 24, 24}, {1012 - 181, 24 + kPopoverGap}},
      {"top panel, right edge", {1896, 0, 24, 24}, {1920 - 362, 24 + kPopoverGap}},
      {"top panel, left edge", {0, 0, 24, 24}, {0, 24 + kPopoverGap}},
      {"bottom panel", {1000, 1056, 24, 24}, {1012 - 181, 1056 - kPopoverGap - 400}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(popoverOrigin(c.anchor, kScreen, kPopover), c.expected) << c.where;
  }
}

TEST(PopoverPlacement, APopoverTallerThanTheScreenKeepsItsTopVisible) {
  const Point origin = popoverOrigin({1000, 0, 24, 24}, {0, 0, 800, 300}, kPopover);
  EXPECT_EQ(origin.y, 0);
  EXPECT_EQ(origin.x, 800 - 362);
}

}  // namespace
}  // namespace quorrel
