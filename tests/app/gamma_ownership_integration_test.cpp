// The program on the real Linux backend and a private Xorg whose monitor shows a ramp of its own
// (as a night light leaves it): a run that is killed while dimming leaves enough behind for the
// next run to put that ramp back at quit, and going back to 100 % hands the monitor back to
// whoever set that ramp, with nothing written or re-asserted for it afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/support/private_session.h"
#include "platform/support/xorg_dummy_server.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kStartSeconds{20.0};
constexpr const char* kMonitor = "DUMMY0";
// The program compares the ramps it set with the server's this often.
constexpr std::chrono::duration<double> kTableCheckSeconds{2.0};

// A warm ramp of 256 entries topped at `top`, as a night-light tool writes one.
std::vector<std::uint16_t> warmRamp(std::uint16_t top) {
  std::vector<std::uint16_t> ramp(256);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = std::uint16_t(std::size_t(top) * i / 255);
  return ramp;
}

class GammaOwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.enableOutput(kMonitor, 1920, 1080, 0, 0);
    server.setEdid(kMonitor, makeEdid("JRY", 0x0505, 2019, ""));
    server.setGamma(kMonitor, nightLight);
  }

  // Starts the program on the desktop backend and waits until it takes commands.
  std::unique_ptr<ChildProcess> startProgram(const std::string& logName) {
    auto program = session.start({}, session.folder() + "/" + logName);
    const bool up = waitUntil([&] { return session.run({"status"}).out.find("(Smooth Gamma)") != std::string::npos; },
                              kStartSeconds);
    EXPECT_TRUE(up) << readFile(session.folder() + "/" + logName);
    return program;
  }
  void command(const std::vector<std::string>& arguments) {
    const ProgramResult result = session.run(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
  }
  bool shows(const std::vector<std::uint16_t>& ramp) const { return server.redGamma(kMonitor) == ramp; }

  XorgDummyServer server;
  PrivateSession session{server.displayName()};
  const std::vector<std::uint16_t> nightLight = warmRamp(0xD000);
};

TEST_F(GammaOwnershipTest, AfterAKillWhileDimmingTheNextRunPutsTheRampFromBeforeTheFirstRunBack) {
  auto first = startProgram("first.out");
  command({"brightness", "down"});
  command({"brightness", "down"});
  ASSERT_TRUE(waitUntil([&] { return !shows(nightLight); }, kStartSeconds)) << "the monitor was not dimmed";
  first->kill();

  auto second = startProgram("second.out");
  second->stop();
  EXPECT_TRUE(shows(nightLight)) << "the dimmed ramp of the killed run was taken for the original; top entry "
                                 << server.redGamma(kMonitor).back();
}

TEST_F(GammaOwnershipTest, BackAtFullBrightnessTheMonitorShowsItsOwnRampAndIsLeftAlone) {
  auto program = startProgram("quorrel.out");
  command({"brightness", "down"});
  ASSERT_TRUE(waitUntil([&] { return !shows(nightLight); }, kStartSeconds));
  command({"brightness", "up"});
  EXPECT_TRUE(waitUntil([&] { return shows(nightLight); }, kStartSeconds))
      << "at 100 % the monitor shows top entry " << server.redGamma(kMonitor).back() << " instead of its own ramp";

  // The night light changes its ramp; Quorrel, no longer dimming, neither re-asserts nor restores.
  const std::vector<std::uint16_t> later = warmRamp(0xB000);
  server.setGamma(kMonitor, later);
  const bool overwritten = waitUntil([&] { return !shows(later); }, 2 * kTableCheckSeconds);
  EXPECT_FALSE(overwritten) << "a ramp Quorrel does not own was written over";
  program->stop();
  EXPECT_TRUE(shows(later)) << "the quit wrote over a ramp Quorrel does not own";
}

// A night light that moves on while the monitor is dimmed sets the monitor's own ramp anew: the
// dimming goes on top of it, and the quit leaves it, not the ramp from before it.
TEST_F(GammaOwnershipTest, WhileDimmingANewNightLightIsDimmedOnTopAndTheQuitLeavesIt) {
  auto program = startProgram("quorrel.out");
  command({"brightness", "down"});
  ASSERT_TRUE(waitUntil([&] { return !shows(nightLight); }, kStartSeconds));
  const double scale = double(server.redGamma(kMonitor).back()) / nightLight.back();
  const std::vector<std::uint16_t> later = warmRamp(0xB000);
  server.setGamma(kMonitor, later);
  const auto dimmedOnTop = [&] {
    const std::vector<std::uint16_t> shown = server.redGamma(kMonitor);
    return shown.size() == later.size() && std::abs(shown.back() - later.back() * scale) <= 1.0;
  };
  EXPECT_TRUE(waitUntil(dimmedOnTop, kStartSeconds)) << "the dimming was not asserted on top of the new night light";
  program->stop();
  EXPECT_TRUE(shows(later)) << "the quit did not leave the night light's ramp";
}

// An output switched off before the quit cannot take its ramp back then: it keeps its dimmed
// ramp in the server and its original in the state folder. The next run that sees it again (here
// it is switched on while that run is going) goes on from the saved level with the right
// original, and its quit puts that original back.
TEST_F(GammaOwnershipTest, AnOutputOffAtTheQuitGetsItsOriginalBackFromTheNextRunThatSeesItAgain) {
  // A second monitor keeps the program company while the first is off.
  server.enableOutput("DUMMY1", 1280, 800, 1920, 0);
  server.setEdid("DUMMY1", makeEdid("DEL", 0xA0B1, 2020, "DELL U2720Q"));
  auto first = startProgram("first.out");
  command({"brightness", "down"});
  ASSERT_TRUE(waitUntil([&] { return !shows(nightLight); }, kStartSeconds)) << "the monitor was not dimmed";
  const std::vector<std::uint16_t> dimmed = server.redGamma(kMonitor);
  server.disableOutput(kMonitor);
  first->stop();
  EXPECT_EQ(first->exitStatus(), 0);
  server.enableOutput(kMonitor, 1920, 1080, 0, 0);
  ASSERT_EQ(server.redGamma(kMonitor), dimmed) << "the server did not keep the ramp of the output that was off";
  server.disableOutput(kMonitor);

  auto second = startProgram("second.out");
  server.enableOutput(kMonitor, 1920, 1080, 0, 0);
  EXPECT_TRUE(waitUntil([&] { return session.run({"status"}).out.find(": 94% (Smooth Gamma)") != std::string::npos; },
                        kStartSeconds))
      << "the saved level was not taken up: " << session.run({"status"}).out;
  second->stop();
  EXPECT_TRUE(shows(nightLight)) << "the original was lost; top entry " << server.redGamma(kMonitor).back();
}

// The same when the saved level is back at 100 % meanwhile (an identical monitor, which shares
// the saved level, was brightened while the first was off): the output's original comes back as
// soon as the next run sees it.
TEST_F(GammaOwnershipTest, AnOutputOffAtTheQuitWhoseSavedLevelIsFullShowsItsOriginalOnceSeenAgain) {
  server.enableOutput("DUMMY1", 1280, 800, 1920, 0);
  server.setEdid("DUMMY1", makeEdid("JRY", 0x0505, 2019, ""));
  auto first = startProgram("first.out");
  command({"brightness", "down", "--all"});
  ASSERT_TRUE(waitUntil([&] { return !shows(nightLight); }, kStartSeconds)) << "the monitor was not dimmed";
  server.disableOutput(kMonitor);
  const std::string listed = "\"id\":" + std::to_string(server.outputId(kMonitor)) + ",";
  ASSERT_TRUE(waitUntil([&] { return session.run({"status", "--json"}).out.find(listed) == std::string::npos; },
                        kStartSeconds))
      << "the output that is off is still listed";
  command({"brightness", "up", "--all"});
  first->stop();

  auto second = startProgram("second.out");
  server.enableOutput(kMonitor, 1920, 1080, 0, 0);
  EXPECT_TRUE(waitUntil([&] { return shows(nightLight); }, kStartSeconds))
      << "the ramp of the earlier run stayed; top entry " << server.redGamma(kMonitor).back();
}

// On the second screen of a server with two, whose outputs bear the same names as the first's,
// the program keeps what a crash must not lose in a file of that screen's own.
TEST(GammaOwnershipOnTwoScreens, TheSecondScreenKeepsItsRecordInAFileOfItsOwn) {
  XorgDummyServer server(2);
  PrivateSession session{server.displayName() + ".1"};
  auto program = session.start({}, session.folder() + "/quorrel.out");
  ASSERT_TRUE(waitUntil([&] { return session.run({"status"}).out.find("(Smooth Gamma)") != std::string::npos; },
                        kStartSeconds))
      << readFile(session.folder() + "/quorrel.out");
  ASSERT_EQ(session.run({"brightness", "down"}).exitStatus, 0);
  const std::string number = server.displayName().substr(1);
  const std::string state = session.folder() + "/state/quorrel/";
  EXPECT_TRUE(waitUntil([&] { return !readFile(state + "gamma-" + number + ".1.json").empty(); }, kStartSeconds))
      << "no record of the second screen";
  EXPECT_EQ(readFile(state + "gamma-" + number + ".json"), "") << "the first screen's file holds the second's record";
}

}  // namespace
}  // namespace quorrel::test_support
