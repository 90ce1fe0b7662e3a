// The whole program in a Wayland session whose compositor offers the wlroots gamma-control
// protocol (a small test compositor next to a private X server, which stands in for XWayland):
// the displays come from the compositor, a brightness command dims the output through the
// protocol, and the quit hands the output back. While another client holds the output's gamma
// (a night-light tool), the command fails and says why, the status tells it, and the dimming
// comes back by itself once that client lets go.
#include <gtest/gtest.h>

#include "app/support/private_session.h"
#include "display/gamma_ramp.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/wayland/gamma_table_file.h"
#include "platform/support/test_wayland_compositor.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kStartSeconds{20.0};
constexpr std::uint32_t kGammaSize = 1024;
// One key step below full brightness.
constexpr double kOneStepDown = 1.0 - 1.0 / 16;

TEST(WaylandSession, ABrightnessCommandDimsTheOutputThroughTheGammaProtocolAndTheQuitReleasesIt) {
  TestWaylandCompositor compositor;
  const std::uint32_t output = compositor.addOutput({"QTEST-1", "Test monitor", 1920, 1080, 0, 0, 1, kGammaSize});
  PrivateSession session;
  const std::map<std::string, std::string> wayland{{"WAYLAND_DISPLAY", compositor.socketPath()},
                                                   {"XDG_CURRENT_DESKTOP", "sway"}};
  const std::string log = session.folder() + "/quorrel.out";
  auto program = session.start({}, log, wayland);
  ASSERT_TRUE(waitUntil([&] { return session.run({"status"}).out.find("(Smooth Gamma)") != std::string::npos; },
                        kStartSeconds))
      << readFile(log);
  EXPECT_EQ(compositor.gammaRecord(output).controlsMade, 0) << "an output at full brightness is held";
  EXPECT_NE(readFile(log).find("Displays: software dimming through the compositor's gamma control"),
            std::string::npos)
      << readFile(log);

  // The display goes by the compositor's description of the output, not by the X server's
  // name of its screen.
  const ProgramResult down = session.run({"brightness", "down"});
  EXPECT_EQ(down.exitStatus, 0) << down.err;
  EXPECT_NE(down.out.find("Test monitor: 94% (Smooth Gamma)"), std::string::npos) << down.out;
  const std::vector<std::uint16_t> ramp = linux_backend::resampleTable(makeGammaRamp(kOneStepDown, true), kGammaSize);
  const std::vector<std::uint16_t> table = linux_backend::packGammaTable(ramp, ramp, ramp);
  EXPECT_TRUE(compositor.waitForGamma(output, [&](const TestWaylandCompositor::GammaRecord& r) {
    return r.held && !r.tables.empty() && r.tables.back() == table;
  })) << readFile(log);

  program->stop();
  EXPECT_TRUE(compositor.waitForGamma(output, [](const TestWaylandCompositor::GammaRecord& r) {
    return !r.held && r.controlsEnded == r.controlsMade;
  }));

  // The diagnostic log is the user's own file in the state folder, in Linux words.
  const std::string diagnostic = readFile(session.folder() + "/state/quorrel/quorrel.log");
  EXPECT_NE(diagnostic.find("Displays: software dimming through the compositor's gamma control"), std::string::npos)
      << diagnostic;
  for (const char* macWord : {"cghidEventTap", "cgSessionEventTap", "NX_SYSDEFINED", "AXTrusted"}) {
    EXPECT_EQ(diagnostic.find(macWord), std::string::npos) << macWord;
  }
}

TEST(WaylandSession, WhileAnotherClientHoldsTheColoursTheCommandFailsSaysWhyAndTheDimmingComesBackAfter) {
  TestWaylandCompositor compositor;
  const std::uint32_t output = compositor.addOutput({"QTEST-1", "Test monitor", 1920, 1080, 0, 0, 1, kGammaSize});
  compositor.setHeldByAnotherClient(output, true);
  PrivateSession session;
  const std::string log = session.folder() + "/quorrel.out";
  auto program = session.start({}, log, {{"WAYLAND_DISPLAY", compositor.socketPath()}, {"XDG_CURRENT_DESKTOP", "sway"}});
  ASSERT_TRUE(waitUntil([&] { return session.run({"status"}).exitStatus == 0; }, kStartSeconds)) << readFile(log);

  const ProgramResult down = session.run({"brightness", "down"});
  EXPECT_EQ(down.exitStatus, 1) << down.out;
  EXPECT_NE(down.err.find("Another program controls the colours of "), std::string::npos) << down.err;
  EXPECT_EQ(down.out, "");
  EXPECT_NE(session.run({"status"}).out.find("94% (Smooth Gamma) \u2014 cannot be dimmed now."), std::string::npos);
  EXPECT_NE(session.run({"status", "--json"}).out.find("\"applied\":false"), std::string::npos);
  EXPECT_TRUE(compositor.gammaRecord(output).tables.empty());

  // The other client lets go: the level asked for arrives by itself.
  compositor.setHeldByAnotherClient(output, false);
  const std::vector<std::uint16_t> ramp = linux_backend::resampleTable(makeGammaRamp(kOneStepDown, true), kGammaSize);
  const std::vector<std::uint16_t> table = linux_backend::packGammaTable(ramp, ramp, ramp);
  EXPECT_TRUE(compositor.waitForGamma(output, [&](const TestWaylandCompositor::GammaRecord& r) {
    return r.held && !r.tables.empty() && r.tables.back() == table;
  })) << readFile(log);
  EXPECT_EQ(session.run({"status"}).out.find("cannot be dimmed now"), std::string::npos);
  const ProgramResult again = session.run({"brightness", "down"});
  EXPECT_EQ(again.exitStatus, 0) << again.err;
}

}  // namespace
}  // namespace quorrel::test_support
