// The program follows the desktop's light or dark preference that a settings portal announces
// on the session bus: dark at start when the desktop prefers dark, and light again as soon as
// the setting changes, without a restart.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "app/support/private_session.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kStartSeconds{20.0};
constexpr int kPopoverWidth = 362;
// A spot of the popover's background: inside its rounded corner, above the header's text.
constexpr int kBackgroundX = 20;
constexpr int kBackgroundY = 6;
constexpr int kDarkestLight = 160;
constexpr int kLightestDark = 90;

class DarkModeTest : public ::testing::Test {
 protected:
  void startPortal(int colorScheme) {
    ChildProcess::Options options{{"/usr/bin/python3", QUORREL_FAKE_PORTAL_SCRIPT, std::to_string(colorScheme)},
                                  session.environment(), -1, 3, session.folder() + "/portal.out"};
    portal = std::make_unique<ChildProcess>(options);
    ASSERT_TRUE(waitUntil([&] { return readFile(session.folder() + "/portal.out").find("ready") != std::string::npos; },
                          kStartSeconds))
        << readFile(session.folder() + "/portal.out");
  }
  void startProgram() {
    program = session.start({"--simulate"}, session.folder() + "/quorrel.out");
    ASSERT_TRUE(waitUntil([&] { return popover().has_value(); }, kStartSeconds))
        << readFile(session.folder() + "/quorrel.out");
  }
  std::optional<ScreenWindow> popover() const {
    for (const ScreenWindow& window : session.programWindows()) {
      if (window.width == kPopoverWidth) return window;
    }
    return std::nullopt;
  }
  // The brightness of the popover's background, 0 to 255.
  int backgroundLevel() const {
    const auto window = popover();
    if (!window) return -1;
    const std::string text = session.shell("import -window root -crop 1x1+" + std::to_string(window->x + kBackgroundX) +
                                           "+" + std::to_string(window->y + kBackgroundY) + " -depth 8 txt:-");
    int red = -1, green = -1, blue = -1;
    const auto open = text.find('(', text.find('\n'));
    if (open != std::string::npos) std::sscanf(text.c_str() + open, "(%d,%d,%d", &red, &green, &blue);
    return (red + green + blue) / 3;
  }
  void setColorScheme(int scheme) const {
    session.shell("dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop "
                  "/org/freedesktop/portal/desktop org.quorrel.test.FakePortal.SetColorScheme uint32:" +
                  std::to_string(scheme));
  }

  PrivateSession session;
  std::unique_ptr<ChildProcess> portal;
  std::unique_ptr<ChildProcess> program;
};

TEST_F(DarkModeTest, ADesktopThatPrefersDarkGetsADarkPopoverAndLightFollowsAtOnce) {
  startPortal(1);
  startProgram();
  EXPECT_TRUE(waitUntil([&] { return backgroundLevel() >= 0 && backgroundLevel() < kLightestDark; }, kStartSeconds))
      << "background level " << backgroundLevel();
  setColorScheme(2);
  EXPECT_TRUE(waitUntil([&] { return backgroundLevel() > kDarkestLight; }, kStartSeconds))
      << "background level " << backgroundLevel();
  setColorScheme(1);
  EXPECT_TRUE(waitUntil([&] { return backgroundLevel() >= 0 && backgroundLevel() < kLightestDark; }, kStartSeconds))
      << "background level " << backgroundLevel();
}

TEST_F(DarkModeTest, WithoutAPreferenceThePlatformPaletteStays) {
  startPortal(0);
  startProgram();
  EXPECT_TRUE(waitUntil([&] { return backgroundLevel() > kDarkestLight; }, kStartSeconds))
      << "background level " << backgroundLevel();
}

}  // namespace
}  // namespace quorrel::test_support
