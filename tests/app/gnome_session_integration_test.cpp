// The whole program in a GNOME session: mutter 43 as the window manager of a private Xorg, on the
// session's own bus, stands in for GNOME's compositor (its display configuration service is the
// same as on KMS). The session counts as a Wayland one whose compositor's outputs are not read,
// so the program dims through mutter's service. A run killed while dimming leaves enough behind
// for the next run to put the monitor's own ramp back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/support/private_session.h"
#include "platform/support/private_mutter.h"
#include "platform/support/xorg_dummy_server.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kStartSeconds{20.0};
constexpr const char* kMonitor = "DUMMY0";

// A calibration of 256 entries topped at `top`.
std::vector<std::uint16_t> calibration(std::uint16_t top) {
  std::vector<std::uint16_t> ramp(256);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = std::uint16_t(std::size_t(top) * i / 255);
  return ramp;
}

TEST(GnomeSession, AfterAKillWhileDimmingTheNextRunPutsTheMonitorsOwnRampBack) {
  XorgDummyServer server;
  server.enableOutput(kMonitor, 1920, 1080, 0, 0);
  server.setEdid(kMonitor, makeEdid("JRY", 0x0505, 2019, ""));
  PrivateSession session{server.displayName()};
  const auto mutter = PrivateMutter::onXServer(server.displayName(), session.environment().at("DBUS_SESSION_BUS_ADDRESS"));
  const std::vector<std::uint16_t> own = calibration(0xE000);
  server.setGamma(kMonitor, own);
  const std::map<std::string, std::string> gnome{{"WAYLAND_DISPLAY", "/nonexistent/quorrel-no-compositor"},
                                                 {"XDG_CURRENT_DESKTOP", "GNOME"}};
  const auto startProgram = [&](const std::string& logName) {
    const std::string log = session.folder() + "/" + logName;
    auto program = session.start({}, log, gnome);
    const bool up = waitUntil([&] { return session.run({"status"}).out.find("(Smooth Gamma)") != std::string::npos; },
                              kStartSeconds);
    EXPECT_TRUE(up) << readFile(log);
    EXPECT_NE(readFile(log).find("software dimming through GNOME's display configuration"), std::string::npos)
        << readFile(log);
    return program;
  };

  auto first = startProgram("first.out");
  ASSERT_EQ(session.run({"brightness", "down"}).exitStatus, 0);
  ASSERT_TRUE(waitUntil([&] { return server.redGamma(kMonitor) != own; }, kStartSeconds)) << "the monitor was not dimmed";
  first->kill();

  auto second = startProgram("second.out");
  second->stop();
  // Mutter's X11 backend hands a ramp to the X server after it answered.
  EXPECT_TRUE(waitUntil([&] { return server.redGamma(kMonitor) == own; }, kStartSeconds))
      << "top entry " << server.redGamma(kMonitor).back();
  EXPECT_TRUE(mutter->isRunning());
}

}  // namespace
}  // namespace quorrel::test_support
