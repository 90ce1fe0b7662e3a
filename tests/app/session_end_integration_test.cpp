// The ordinary ends of a session under the running program on the real Linux backend: a private
// Xorg with a monitor it dims and a private sound server whose default sink it bridges. When the
// X server ends (a logout, a crash) the program ends by itself, in order: no crash, the end of a
// session is no failure, and nothing of the bridge stays behind in the sound server. A
// termination signal while the program starts and sets the bridge up ends it the same way.
#include <gtest/gtest.h>

#include <signal.h>

#include "app/support/private_session.h"
#include "platform/support/pulse_daemon.h"
#include "platform/support/xorg_dummy_server.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kStartSeconds{20.0};
// The bridge's teardown waits at most a few seconds for the sound server.
constexpr std::chrono::duration<double> kEndSeconds{8.0};
constexpr const char* kMonitor = "DUMMY0";
constexpr const char* kBridgeRunningLine = "Start monitor playback -> 0 ";
// Every sink the program makes is named so.
constexpr const char* kOwnSinkPrefix = "com.tovarek.quorrel";

class SessionEndTest : public ::testing::TestWithParam<SoundServerKind> {
 protected:
  void SetUp() override {
    server.enableOutput(kMonitor, 1920, 1080, 0, 0);
    server.setEdid(kMonitor, makeEdid("JRY", 0x0505, 2019, ""));
    sound.addNullSink("typec", "TYPE C");
    sound.setDefaultSink("typec");
  }

  std::unique_ptr<ChildProcess> startProgram() {
    return session.start({}, log(), {{"PULSE_SERVER", sound.serverAddress()}, {"QT_QPA_PLATFORM", "xcb"}});
  }
  bool bridging() const { return readFile(log()).find(kBridgeRunningLine) != std::string::npos; }
  std::string sinks() const { return session.shell("pactl --server=" + sound.serverAddress() + " list short sinks"); }
  std::string log() const { return session.folder() + "/quorrel.out"; }

  XorgDummyServer server;
  PrivateSession session{server.displayName()};
  PulseDaemon sound{GetParam()};
};

TEST_P(SessionEndTest, WhenTheXServerEndsTheProgramEndsByItselfAndTakesItsBridgeAlong) {
  auto program = startProgram();
  ASSERT_TRUE(waitUntil([&] { return bridging(); }, kStartSeconds)) << readFile(log());
  ASSERT_NE(sinks().find(kOwnSinkPrefix), std::string::npos) << "no tap sink while bridging: " << sinks();
  ASSERT_EQ(session.run({"brightness", "down"}).exitStatus, 0) << readFile(log());

  // With its controls open (an ordinary window here, without a tray).
  ASSERT_TRUE(waitUntil([&] { return server.hasViewableWindow("Quorrel"); }, kStartSeconds)) << readFile(log());

  server.end();
  ASSERT_TRUE(waitUntil([&] { return !program->isRunning(); }, kEndSeconds)) << "still running:\n" << readFile(log());
  EXPECT_EQ(program->exitStatus(), 0) << "a signal or a failure ended it:\n" << readFile(log());
  EXPECT_EQ(sinks().find(kOwnSinkPrefix), std::string::npos) << "left behind:\n" << sinks() << readFile(log());
  EXPECT_NE(readFile(log()).find("Session: the connection to the X server ended"), std::string::npos) << readFile(log());
}

TEST_P(SessionEndTest, ATerminationSignalWhileTheBridgeIsSetUpEndsTheProgramInOrder) {
  // As soon as the program reached the sound server, before the bridge runs.
  auto program = startProgram();
  ASSERT_TRUE(waitUntil([&] { return readFile(log()).find("Load tap sink") != std::string::npos || bridging(); },
                        kStartSeconds, std::chrono::milliseconds(1)))
      << readFile(log());
  ::kill(program->pid(), SIGTERM);
  ASSERT_TRUE(waitUntil([&] { return !program->isRunning(); }, kEndSeconds)) << "still running:\n" << readFile(log());
  EXPECT_EQ(program->exitStatus(), 0) << readFile(log());
  EXPECT_EQ(sinks().find(kOwnSinkPrefix), std::string::npos) << "left behind:\n" << sinks() << readFile(log());
}

INSTANTIATE_TEST_SUITE_P(SoundServers, SessionEndTest,
                         ::testing::Values(SoundServerKind::pulseaudio, SoundServerKind::pipewire),
                         [](const auto& info) {
                           return std::string(info.param == SoundServerKind::pulseaudio ? "PulseAudio" : "PipeWire");
                         });

}  // namespace
}  // namespace quorrel::test_support
