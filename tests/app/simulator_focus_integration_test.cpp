// The simulator window works the popover without taking it away: under a window manager, clicks
// into the simulator keep the popover open, so a user can watch it follow a simulated key, and
// a click outside the program still closes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>

#include "app/support/private_session.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kStartSeconds{20.0};
constexpr int kPopoverWidth = 362;
// The simulator window's pictures start this far from its top-left corner, are this high and
// stand this far apart; the laptop's comes first.
constexpr int kSimulatorMargin = 12;
constexpr int kPictureHeight = 140;
constexpr int kPictureGap = 12;
constexpr double kLaptopAspect = 3024.0 / 1964.0;
constexpr int kLaptopWidth = int(kPictureHeight * kLaptopAspect + 0.5);

class SimulatorFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.startTray("top");
    session.startWindowManager();
    program = session.start({"--simulate"}, session.folder() + "/quorrel.out");
    ASSERT_TRUE(waitUntil([&] { return popover() && simulator(); }, kStartSeconds))
        << readFile(session.folder() + "/quorrel.out");
  }
  std::optional<ScreenWindow> popover() const {
    for (const ScreenWindow& window : session.programWindows()) {
      if (window.width == kPopoverWidth) return window;
    }
    return std::nullopt;
  }
  std::optional<ScreenWindow> simulator() const {
    std::istringstream ids(session.shell("xdotool search --onlyvisible --name 'Quorrel Simulator'"));
    std::string id;
    if (!std::getline(ids, id)) return std::nullopt;
    ScreenWindow window;
    const std::string geometry = session.shell("xdotool getwindowgeometry --shell " + id);
    std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &window.x, &window.y,
                &window.width, &window.height);
    return window;
  }
  void clickAt(int x, int y) const {
    session.shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  // Whether the simulator outlines the picture that starts `left` pixels into its window (the
  // picture of the display the simulated pointer is on).
  bool outlines(int left) const {
    const ScreenWindow window = *simulator();
    const std::string text = session.shell("import -window root -crop 1x1+" + std::to_string(window.x + left + 1) +
                                           "+" + std::to_string(window.y + kSimulatorMargin + kPictureHeight / 2) +
                                           " -depth 8 txt:-");
    int red = 0, green = 0, blue = 0;
    const auto open = text.find('(', text.find('\n'));
    if (open != std::string::npos) std::sscanf(text.c_str() + open, "(%d,%d,%d", &red, &green, &blue);
    return blue > red + 60;
  }

  PrivateSession session;
  std::unique_ptr<ChildProcess> program;
};

TEST_F(SimulatorFocusTest, ClicksIntoTheSimulatorKeepThePopoverAndAClickOutsideClosesIt) {
  const int laptopLeft = kSimulatorMargin;
  const int panelLeft = kSimulatorMargin + kLaptopWidth + kPictureGap;
  const ScreenWindow window = *simulator();
  // Two clicks, one on each picture: once the second has moved the outline, the window system
  // has delivered everything the first click did to the focus.
  for (const int left : {panelLeft, laptopLeft}) {
    clickAt(window.x + left + kLaptopWidth / 2, window.y + kSimulatorMargin + kPictureHeight / 2);
    ASSERT_TRUE(waitUntil([&] { return outlines(left); }, kStartSeconds)) << "the click did not reach the simulator";
  }
  EXPECT_TRUE(popover().has_value()) << "a click into the simulator closed the popover";

  // A click on the desktop, outside every window of the program.
  const auto outside = [&](int x, int y) {
    for (const ScreenWindow& w : session.programWindows()) {
      if (x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height) return false;
    }
    return true;
  };
  int spotX = -1, spotY = -1;
  for (int y = 715; y > 0 && spotX < 0; y -= 40) {
    for (int x = 5; x < 1280 && spotX < 0; x += 40) {
      if (outside(x, y)) spotX = x, spotY = y;
    }
  }
  ASSERT_GE(spotX, 0) << "the program's windows cover the whole screen";
  clickAt(spotX, spotY);
  EXPECT_TRUE(waitUntil([&] { return !popover(); }, kStartSeconds)) << "a click outside left the popover open";
}

}  // namespace
}  // namespace quorrel::test_support
