// The whole program in a Wayland session as Debian 12 has it: headless sway with two outputs,
// the program's windows on sway's own XWayland (which names its outputs XWAYLAND0 ...). A volume
// command shows the indicator as the compositor's overlay on the output of the first external
// display, not on the output that has the focus, where the placement puts it and not as an X
// window; it is gone after its time and fade. Headless outputs have no gamma tables, so sway
// refuses every gamma control: a brightness command says it could not dim and shows nothing.
#include <gtest/gtest.h>

#include "app/support/private_session.h"
#include "platform/support/headless_sway.h"
#include "platform/support/pulse_daemon.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kWaitSeconds{20.0};
constexpr int kSide = 204;
constexpr int kBottomOffset = 118;
const Capture::Pixel kBackground{0x40, 0x80, 0xc0};

TEST(WaylandIndicator, AVolumeCommandShowsTheIndicatorOnTheFirstDisplaysOutputUntilItFadesAndARefusedStepShowsNone) {
  HeadlessSway sway(
      "output HEADLESS-1 mode 800x600 position 0 0\n"
      "output HEADLESS-2 mode 640x480 position 800 0\n"
      "output * bg #4080c0 solid_color\n"
      "xwayland enable\n",
      2);
  const auto shown = [&](const char* output) {
    const Capture capture = sway.capture(output);
    return capture.empty() ? PixelRect{-1, -1, -1, -1} : changedArea(capture, kBackground);
  };
  ASSERT_TRUE(waitUntil([&] { return shown("HEADLESS-1") == PixelRect{} && shown("HEADLESS-2") == PixelRect{}; },
                        kWaitSeconds))
      << "no background";
  const std::string display = sway.startXWayland();
  ASSERT_FALSE(display.empty()) << "XWayland did not start";
  // The focus is on the second output, where the controls' window opens; the command acts on
  // the display under the pointer, the first.
  sway.swaymsg({"focus", "output", "HEADLESS-2"});

  // Speakers without a volume of their own, which the program bridges.
  PulseDaemon sound;
  sound.addNullSink("typec", "TYPE C");
  sound.setDefaultSink("typec");
  PrivateSession session{display};
  const std::string log = session.folder() + "/quorrel.out";
  auto program =
      session.start({}, log, {{"WAYLAND_DISPLAY", sway.waylandDisplay()}, {"PULSE_SERVER", sound.serverAddress()}});
  ASSERT_TRUE(waitUntil([&] { return session.run({"status"}).out.find("(Quorrel's volume)") != std::string::npos; },
                        kWaitSeconds))
      << readFile(log);

  const ProgramResult dim = session.run({"brightness", "down"});
  EXPECT_EQ(dim.exitStatus, 1) << dim.out;
  // The display is named as the compositor describes it (headless outputs have no EDID).
  EXPECT_TRUE(dim.err.starts_with("Another program controls the colours of Headless output ")) << dim.err;
  EXPECT_TRUE(dim.err.ends_with(" \u2014 a night-light tool? Quorrel\u2019s own night light can take its place: the "
                                "Night Light row, or quorrel night-light on.\n"))
      << dim.err;
  const ProgramResult down = session.run({"volume", "down"});
  ASSERT_EQ(down.exitStatus, 0) << down.err;
  const PixelRect placed{(800 - kSide) / 2, 600 - kBottomOffset - kSide, kSide, kSide};
  EXPECT_TRUE(waitUntil([&] { return shown("HEADLESS-1") == placed; }, kWaitSeconds))
      << "shown at " << shown("HEADLESS-1").x << "," << shown("HEADLESS-1").y << "\n"
      << readFile(log);
  for (const ScreenWindow& window : session.programWindows()) {
    EXPECT_FALSE(window.width == kSide && window.height == kSide) << "the indicator is an X window too";
  }
  EXPECT_TRUE(waitUntil([&] { return shown("HEADLESS-1") == PixelRect{}; }, kWaitSeconds)) << "the indicator stayed";
  program->stop();
}

}  // namespace
}  // namespace quorrel::test_support
