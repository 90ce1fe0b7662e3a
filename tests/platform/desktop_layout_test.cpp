// GoogleTest comes before Xlib, whose macros (None, Bool, ...) clash with its templates.
#include <gtest/gtest.h>

#include "platform/linux/x11/desktop_layout.h"

#include "platform/linux/display/panel_registry.h"

namespace quorrel::linux_backend {
namespace {

RandrOutput output(std::uint32_t id, Rect bounds, std::uint32_t crtc = 1) {
  RandrOutput o;
  o.id = id;
  o.crtc = crtc;
  o.bounds = bounds;
  return o;
}

// Two monitors side by side, the right one marked primary, a third output off.
std::vector<RandrOutput> sideBySide() {
  return {output(10, {0, 200, 1280, 800}), output(11, {1280, 0, 1920, 1080}), output(12, {}, 0)};
}

TEST(DesktopLayoutTest, PrimaryOutputLeadsAndOffOutputsAreLeftOut) {
  const DesktopLayout withPrimary(sideBySide(), 11);
  ASSERT_EQ(withPrimary.screens().size(), 2u);
  EXPECT_EQ(withPrimary.screens()[0].id, 11u);
  EXPECT_EQ(withPrimary.screens()[1].id, 10u);
  EXPECT_EQ(withPrimary.find(12), nullptr);

  for (std::uint32_t primary : {0u, 12u}) {
    const DesktopLayout fallback(sideBySide(), primary);
    EXPECT_EQ(fallback.screens()[0].id, 10u) << "primary " << primary;
  }
}

TEST(DesktopLayoutTest, CoordinatesAreRelativeToTheMainDisplay) {
  const DesktopLayout layout(sideBySide(), 11);
  // Global display coordinates: the main display's top-left corner is the origin.
  EXPECT_EQ(layout.toDisplayBounds({1280, 0, 1920, 1080}), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(layout.toDisplayBounds({0, 200, 1280, 800}), (Rect{-1280, 200, 1280, 800}));
  EXPECT_EQ(layout.toDisplayPoint({1300, 10}), (Point{20, 10}));
  // Screen coordinates: origin at the main display's bottom-left corner, y upwards.
  EXPECT_EQ(layout.toScreenFrame({1280, 0, 1920, 1080}), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(layout.toScreenFrame({0, 200, 1280, 800}), (Rect{-1280, 80, 1280, 800}));
}

TEST(DesktopLayoutTest, EveryPixelRowLiesInTheFrameOfTheScreenShowingIt) {
  const DesktopLayout layout(sideBySide(), 11);
  const Rect main = layout.toScreenFrame({1280, 0, 1920, 1080});
  const Rect left = layout.toScreenFrame({0, 200, 1280, 800});
  struct Case {
    Point root;
    const Rect* frame;
  };
  for (const Case& c : {Case{{1280, 0}, &main}, Case{{3199, 1079}, &main}, Case{{0, 200}, &left},
                        Case{{1279, 999}, &left}}) {
    const Point p = layout.toScreenPoint(c.root);
    EXPECT_TRUE(c.frame->containsPointer(p)) << c.root.x << "," << c.root.y << " -> " << p.x << "," << p.y;
  }
  EXPECT_FALSE(left.containsPointer(layout.toScreenPoint({1279, 1000})));
}

TEST(DesktopLayoutTest, VisibleFrameIsTheWorkAreaPartOfTheFrame) {
  EXPECT_EQ(intersectOrKeep({0, 0, 1920, 1080}, {0, 32, 3200, 1048}), (Rect{0, 32, 1920, 1048}));
  EXPECT_EQ(intersectOrKeep({1920, 0, 1280, 800}, {0, 0, 1920, 1080}), (Rect{1920, 0, 1280, 800}));
}

TEST(PanelRegistryTest, EdidIdentityBecomesProductAttributes) {
  EdidIdentity identity;
  identity.manufacturerId = "JRY";
  identity.productCode = 0x0505;
  identity.yearOfManufacture = 2019;
  const json::Value expected(json::Object{
      {"DisplayAttributes",
       json::Object{{"ProductAttributes", json::Object{{"ManufacturerID", "JRY"},
                                                       {"ProductName", ""},
                                                       {"ProductID", 0x0505},
                                                       {"YearOfManufacture", 2019}}}}}});
  // The output's own name stands in only where there is no EDID at all.
  EXPECT_EQ(panelRegistryService(identity, "JRY TYPE C (DP-1)").properties, expected);

  const json::Value nameOnly(json::Object{
      {"DisplayAttributes", json::Object{{"ProductAttributes", json::Object{{"ProductName", "HEADLESS-1"}}}}}});
  EXPECT_EQ(panelRegistryService(std::nullopt, "HEADLESS-1").properties, nameOnly);
}

}  // namespace
}  // namespace quorrel::linux_backend
