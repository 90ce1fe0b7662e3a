// The whole program in a Wayland session whose compositor (headless sway) offers layer-shell,
// its windows on an X server as through XWayland: a brightness command shows the indicator as
// the compositor's overlay, where the placement puts it, not as an X window, and it is gone
// after its time and fade.
#include <gtest/gtest.h>

#include "app/support/private_session.h"
#include "platform/support/headless_sway.h"
#include "platform/support/xorg_dummy_server.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kWaitSeconds{20.0};
constexpr int kSide = 204;
constexpr int kBottomOffset = 118;
constexpr int kOutputWidth = 800;
constexpr int kOutputHeight = 600;
const Capture::Pixel kBackground{0x40, 0x80, 0xc0};

TEST(WaylandIndicator, ABrightnessCommandShowsTheIndicatorAsTheCompositorsOverlayUntilItFades) {
  XorgDummyServer server;
  server.enableOutput("DUMMY0", 1920, 1080, 0, 0);
  HeadlessSway sway("output HEADLESS-1 mode " + std::to_string(kOutputWidth) + "x" + std::to_string(kOutputHeight) +
                        "\noutput * bg #4080c0 solid_color\n",
                    1);
  const auto shown = [&] {
    const Capture capture = sway.capture("HEADLESS-1");
    return capture.empty() ? PixelRect{-1, -1, -1, -1} : changedArea(capture, kBackground);
  };
  ASSERT_TRUE(waitUntil([&] { return shown() == PixelRect{}; }, kWaitSeconds)) << "no background";

  PrivateSession session{server.displayName()};
  const std::string log = session.folder() + "/quorrel.out";
  auto program = session.start({}, log, {{"WAYLAND_DISPLAY", sway.waylandDisplay()}});
  ASSERT_TRUE(waitUntil([&] { return session.run({"status"}).out.find("(software dimming)") != std::string::npos; },
                        kWaitSeconds))
      << readFile(log);

  const ProgramResult down = session.run({"brightness", "down"});
  ASSERT_EQ(down.exitStatus, 0) << down.err;
  // No output of the compositor has the X screen's name: it chose its only one.
  const PixelRect placed{(kOutputWidth - kSide) / 2, kOutputHeight - kBottomOffset - kSide, kSide, kSide};
  EXPECT_TRUE(waitUntil([&] { return shown() == placed; }, kWaitSeconds))
      << "shown at " << shown().x << "," << shown().y << " " << shown().width << "x" << shown().height << "\n"
      << readFile(log);
  for (const ScreenWindow& window : session.programWindows()) {
    EXPECT_FALSE(window.width == kSide && window.height == kSide) << "the indicator is an X window too";
  }
  EXPECT_TRUE(waitUntil([&] { return shown() == PixelRect{}; }, kWaitSeconds)) << "the indicator stayed";
  program->stop();
}

}  // namespace
}  // namespace quorrel::test_support
