#include "app/shell/popover_placement.h"

#include <gtest/gtest.h>

namespace quorrel {
namespace {

constexpr Size kPopover{362, 400};
constexpr Rect kScreen{0, 0, 1920, 1080};

TEST(PopoverPlacement, OpensBesideTheItemAwayFromItsPanelsEdgeAndStaysOnScreen) {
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
      {"bottom panel, right corner", {1896, 1056, 24, 24}, {1920 - 362, 1056 - kPopoverGap - 400}},
      {"left panel, middle", {2, 500, 24, 24}, {26 + kPopoverGap, 512 - 200}},
      {"left panel, bottom", {2, 1050, 24, 24}, {26 + kPopoverGap, 1080 - 400}},
      {"right panel, top", {1894, 30, 24, 24}, {1894 - kPopoverGap - 362, 0}},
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

TEST(PopoverPlacement, WithoutATrayTheWindowIsCentredAndNeverPastTheScreen) {
  EXPECT_EQ(standaloneWindowOrigin(kScreen, kPopover), (Point{960 - 181, 540 - 200}));
  EXPECT_EQ(standaloneWindowOrigin({100, 50, 300, 300}, kPopover), (Point{100, 50}));
}

}  // namespace
}  // namespace quorrel
