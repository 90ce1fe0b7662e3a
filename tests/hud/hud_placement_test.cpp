#include "hud/hud_placement.h"

#include <gtest/gtest.h>

namespace quorrel {
namespace {

using Placement = platform::OverlayPlacement;

// The overlay's anchors and margins for origins on a visible frame, the centred one being where
// hudPanelOrigin puts the indicator.
TEST(HUDOverlayPlacement, AnchorsAndMarginsFollowTheOriginOnTheVisibleFrame) {
  const Rect frame{1920, 40, 1280, 1000};  // A second screen, less a panel of 40 at its bottom.
  struct Case {
    const char* what;
    Point origin;
    Placement expected;
  };
  const Case cases[] = {
      {"centred as placed", hudPanelOrigin(frame), {Placement::bottom, 0, 0, int(kHUDBottomOffset), 0}},
      {"centred within half a pixel", Point{1920 + 538.4, 40 + 118}, {Placement::bottom, 0, 0, 118, 0}},
      {"off the centre", Point{1920 + 30, 40 + 50}, {Placement::bottom | Placement::left, 0, 0, 50, 30}},
      {"rounded to whole pixels", Point{1920 + 30.6, 40 + 49.5}, {Placement::bottom | Placement::left, 0, 0, 50, 31}},
      {"below and left of the frame", Point{1900, 0}, {Placement::bottom | Placement::left, 0, 0, 0, 0}},
      {"above and right of the frame", Point{4000, 2000},
       {Placement::bottom | Placement::left, 0, 0, 1000 - int(kHUDSide), 1280 - int(kHUDSide)}},
  };
  for (const Case& c : cases) {
    const Placement placement = hudOverlayPlacement(frame, c.origin);
    EXPECT_EQ(placement.anchors, c.expected.anchors) << c.what;
    EXPECT_EQ(placement.marginBottom, c.expected.marginBottom) << c.what;
    EXPECT_EQ(placement.marginLeft, c.expected.marginLeft) << c.what;
    EXPECT_EQ(placement.marginTop, 0) << c.what;
    EXPECT_EQ(placement.marginRight, 0) << c.what;
  }
}

TEST(HUDOverlayPlacement, AFrameSmallerThanThePanelGetsNoNegativeMargins) {
  const Placement placement = hudOverlayPlacement(Rect{0, 0, 100, 100}, Point{10, 10});
  EXPECT_EQ(placement.marginBottom, 0);
  EXPECT_EQ(placement.marginLeft, 0);
}

}  // namespace
}  // namespace quorrel
