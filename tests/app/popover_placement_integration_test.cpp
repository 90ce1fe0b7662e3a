// Where the popover opens on a real X server with a tray on each edge of the screen: beside the
// tray icon and never over it, the first time (when it opens by itself at launch) as well as
// after a click; without a tray, as an ordinary window inside the screen.
#include <gtest/gtest.h>

#include <optional>

#include "app/support/private_session.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kStartSeconds{20.0};
// How long the popover may take to reach its place after it first shows.
constexpr std::chrono::duration<double> kSettleSeconds{3.0};
constexpr int kPopoverWidth = 362;
constexpr int kLargestTrayIcon = 48;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;

std::optional<ScreenWindow> windowOfWidth(const PrivateSession& session, int width) {
  for (const ScreenWindow& window : session.programWindows()) {
    if (window.width == width) return window;
  }
  return std::nullopt;
}

std::optional<ScreenWindow> trayIcon(const PrivateSession& session) {
  for (const ScreenWindow& window : session.programWindows()) {
    if (window.width <= kLargestTrayIcon && window.height <= kLargestTrayIcon) return window;
  }
  return std::nullopt;
}

bool overlaps(const ScreenWindow& a, const ScreenWindow& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool insideScreen(const ScreenWindow& w) {
  return w.x >= 0 && w.y >= 0 && w.x + w.width <= kScreenWidth && w.y + w.height <= kScreenHeight;
}

class PopoverPlacementOnEdge : public ::testing::TestWithParam<std::string> {};

TEST_P(PopoverPlacementOnEdge, TheFirstOpeningAndEveryLaterOneSitBesideTheIcon) {
  PrivateSession session;
  session.startTray(GetParam());
  const std::string log = session.folder() + "/quorrel.out";
  auto program = session.start({"--simulate"}, log);
  ASSERT_TRUE(waitUntil([&] { return trayIcon(session) && windowOfWidth(session, kPopoverWidth); }, kStartSeconds))
      << readFile(log);
  // Let the popover settle where the program puts it.
  std::optional<ScreenWindow> popover;
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto now = windowOfWidth(session, kPopoverWidth);
        const bool settled = now && popover && *now == *popover;
        popover = now;
        return settled && !overlaps(*now, *trayIcon(session));
      },
      kSettleSeconds))
      << GetParam() << ": popover at " << popover->x << "," << popover->y << " " << popover->width << "x"
      << popover->height << " covers the icon at " << trayIcon(session)->x << "," << trayIcon(session)->y;
  EXPECT_TRUE(insideScreen(*popover)) << popover->x << "," << popover->y;

  // A click closes it and the next one opens it at the same place.
  const ScreenWindow icon = *trayIcon(session);
  const std::string click = "xdotool mousemove " + std::to_string(icon.x + icon.width / 2) + " " +
                            std::to_string(icon.y + icon.height / 2) + " click 1";
  session.shell(click);
  ASSERT_TRUE(waitUntil([&] { return !windowOfWidth(session, kPopoverWidth); }, kStartSeconds));
  session.shell(click);
  ASSERT_TRUE(waitUntil([&] { return windowOfWidth(session, kPopoverWidth).has_value(); }, kStartSeconds));
  const ScreenWindow again = *windowOfWidth(session, kPopoverWidth);
  EXPECT_FALSE(overlaps(again, icon)) << GetParam();
  EXPECT_TRUE(insideScreen(again));
}

INSTANTIATE_TEST_SUITE_P(Edges, PopoverPlacementOnEdge, ::testing::Values("top", "bottom", "left", "right"),
                         [](const auto& info) { return info.param; });

TEST(PopoverPlacementWithoutTray, AWindowOfItsOwnInsideTheScreenNamedQuorrel) {
  PrivateSession session;
  const std::string log = session.folder() + "/quorrel.out";
  auto program = session.start({"--simulate"}, log);
  ASSERT_TRUE(waitUntil([&] { return windowOfWidth(session, kPopoverWidth).has_value(); }, kStartSeconds))
      << readFile(log);
  EXPECT_TRUE(insideScreen(*windowOfWidth(session, kPopoverWidth)));
  EXPECT_NE(readFile(log).find("no system tray"), std::string::npos);
  // The window's title is the program's name; its notice strip says why there is no icon.
  EXPECT_NE(session.shell("xdotool search --onlyvisible --name '^Quorrel$'"), "");
}

}  // namespace
}  // namespace quorrel::test_support
