#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "platform/support/pulse_daemon.h"
#include "platform/support/pulse_impulse_clients.h"
#include "platform/support/pulse_test_clients.h"
#include "platform/support/xorg_dummy_server.h"
#include "support/wait_until.h"

namespace quorrel::test_support {
namespace {

TEST(XorgDummyServerTest, OffersTwoOutputsWithEdidAndGamma) {
  XorgDummyServer server;
  server.enableOutput("DUMMY0", 1280, 800, 0, 0);
  server.enableOutput("DUMMY1", 1920, 1080, 1280, 0);
  server.setEdid("DUMMY1", makeEdid("JRY", 0x1234, 2020, ""));
  EXPECT_NE(server.outputId("DUMMY0"), server.outputId("DUMMY1"));
  auto ramp = server.redGamma("DUMMY1");
  ASSERT_EQ(ramp.size(), 256u);
  std::vector<std::uint16_t> half(ramp.size());
  for (size_t i = 0; i < half.size(); ++i) half[i] = static_cast<std::uint16_t>(i * 128);
  server.setGamma("DUMMY1", half);
  EXPECT_EQ(server.redGamma("DUMMY1"), half);
  server.disableOutput("DUMMY1");
  EXPECT_TRUE(server.redGamma("DUMMY1").empty());
}

TEST(PulseDaemonTest, NullSinkMonitorCarriesAToneAndSurvivesARestart) {
  PulseDaemon daemon;
  daemon.addNullSink("typec", "TYPE C");
  daemon.setDefaultSink("typec");
  {
    TonePlayer tone(daemon.serverAddress(), 0.5f);
    const ToneCapture capture = captureTone(daemon.serverAddress(), "typec.monitor", 1.0, 0.5f);
    ASSERT_TRUE(capture.recorded);
    EXPECT_EQ(capture.windowRms.size(), 10u);
    EXPECT_LT(worstWindowError(capture.windowRms, 0.5 / std::sqrt(2.0)), 0.02);
    EXPECT_EQ(capture.discontinuities, 0);
  }
  daemon.kill();
  EXPECT_FALSE(daemon.isRunning());
  daemon.start();
  daemon.addNullSink("typec", "TYPE C");
  const auto silence = recordSource(daemon.serverAddress(), "typec.monitor", 0.1, 0.0);
  ASSERT_TRUE(silence);
  EXPECT_LT(worstWindowError(windowRms(*silence), 0.0), 1e-6);
}

// The benchmark's impulse clients notice a server that is gone: they end, and a request made
// afterwards fails at once instead of waiting for a thread that no longer runs.
TEST(PulseDaemonTest, ImpulseClientsEndWithAnErrorWhenTheServerDies) {
  PulseDaemon daemon;
  daemon.addNullSink("typec", "TYPE C");
  ImpulsePlayer player(daemon.serverAddress(), "typec");
  ImpulseListener listener(daemon.serverAddress(), "typec.monitor");
  // Heard once the listener records.
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto fired = player.fire(std::chrono::seconds(1));
        return fired && listener.waitForImpulse(*fired, std::chrono::milliseconds(500));
      },
      std::chrono::seconds(10)));

  daemon.kill();
  ASSERT_TRUE(waitUntil([&] { return player.ended() && listener.ended(); }, std::chrono::seconds(10)));
  // Without the check for an ended stream these would wait for the whole hour.
  EXPECT_FALSE(player.fire(std::chrono::hours(1)));
  EXPECT_FALSE(listener.waitForImpulse(std::chrono::steady_clock::now(), std::chrono::hours(1)));
}

// A failed assertion is named; the errors PulseAudio logs and survives are not an abort.
TEST(PulseDaemonTest, FindsTheLineInWhichTheServerAborted) {
  const std::string survivable =
      "W: [pulseaudio] module-loopback.c: Configured latency of 1.00 ms is smaller than minimum latency\n"
      "E: [pulseaudio] pstream.c: Cannot send block reference with non-registered memfd ID = 1110790794\n"
      "E: [pulseaudio] pstream.c: Falling back to copying full block data over socket\n";
  const std::string assertion =
      "E: [pulseaudio] memblock.c: Assertion 'pa_atomic_load(&b->pool->stat.n_imported) > 0' failed at "
      "../src/pulsecore/memblock.c:780, function memblock_replace_import(). Aborting.";
  struct Case {
    std::string log;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"", std::nullopt},
      {survivable, std::nullopt},
      {survivable + assertion + "\n", assertion},
      {survivable + assertion, assertion},
  };
  for (const auto& c : cases) EXPECT_EQ(findAbortLine(c.log), c.expected) << c.log;
}

// The scheduling class of every thread of `process` but its main one.
std::vector<int> workerThreadPolicies(pid_t process) {
  std::vector<int> policies;
  const std::string tasks = "/proc/" + std::to_string(process) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (!directory) return policies;
  while (const dirent* entry = readdir(directory)) {
    const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
    if (thread > 0 && thread != process) policies.push_back(sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK);
  }
  closedir(directory);
  return policies;
}

// As on a desktop with RealtimeKit, the I/O thread of every sink runs in real time, also one
// added after the server started, and the main thread at a high priority.
TEST(PulseDaemonTest, PulseAudioSinkThreadsRunInRealTime) {
  PulseDaemon daemon;
  daemon.addNullSink("typec", "TYPE C");
  daemon.addNullSink("second", "Second");
  const pid_t server = daemon.serverPids().front();
  EXPECT_TRUE(waitUntil([&] {
    const auto policies = workerThreadPolicies(server);
    return policies.size() >= 2 &&
           std::all_of(policies.begin(), policies.end(), [](int policy) { return policy == SCHED_FIFO; });
  }, std::chrono::seconds(5), std::chrono::milliseconds(20)));
  EXPECT_EQ(sched_getscheduler(server), SCHED_OTHER);
  EXPECT_TRUE(waitUntil([&] { return getpriority(PRIO_PROCESS, static_cast<id_t>(server)) == -11; },
                        std::chrono::seconds(5), std::chrono::milliseconds(20)));
}

TEST(PulseDaemonTest, PipewireServesATonePerfectlyThroughItsPulseService) {
  PulseDaemon daemon(SoundServerKind::pipewire);
  daemon.addNullSink("typec", "TYPE C");
  daemon.setDefaultSink("typec");
  TonePlayer tone(daemon.serverAddress(), 0.5f);
  const ToneCapture capture = captureTone(daemon.serverAddress(), "typec.monitor", 2.0, 0.5f, 0.5);
  ASSERT_TRUE(capture.recorded);
  EXPECT_LT(worstWindowError(capture.windowRms, 0.5 / std::sqrt(2.0)), 0.02);
  EXPECT_EQ(capture.discontinuities, 0);
}

// The meter itself: a clean tone has no discontinuity, and each kind of fault a bridge can
// make counts once: a dropped block, a repeated block, a block of silence, a click.
TEST(ToneMeterTest, CountsEachGlitchOfASteadyToneOnce) {
  constexpr float kAmplitude = 0.5f;
  std::vector<float> clean;
  for (int i = 0; i < kToneRate; ++i) clean.push_back(toneSample(kAmplitude, i));
  EXPECT_EQ(countDiscontinuities(clean, kAmplitude), 0);
  struct Case {
    const char* name;
    std::vector<float> samples;
  };
  std::vector<Case> cases{{"dropped", clean}, {"repeated", clean}, {"silent", clean}, {"click", clean}};
  cases[0].samples.erase(cases[0].samples.begin() + 1000, cases[0].samples.begin() + 1240);
  cases[1].samples.insert(cases[1].samples.begin() + 1000, clean.begin() + 760, clean.begin() + 1000);
  std::fill(cases[2].samples.begin() + 1000, cases[2].samples.begin() + 1240, 0.0f);
  cases[3].samples[1000] += 0.02f;
  // Silence starts one glitch and the tone's return another.
  const std::vector<int> expected{1, 1, 2, 1};
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(countDiscontinuities(cases[i].samples, kAmplitude), expected[i]) << cases[i].name;
  // The level of every window, not of the loudest: one window with a 50 ms gap shows it.
  std::vector<float> gap = clean;
  std::fill(gap.begin() + 9600, gap.begin() + 12000, 0.0f);
  EXPECT_GT(worstWindowError(windowRms(gap), kAmplitude / std::sqrt(2.0)), 0.05);
  EXPECT_LT(worstWindowError(windowRms(clean), kAmplitude / std::sqrt(2.0)), 1e-3);
}

}  // namespace
}  // namespace quorrel::test_support
