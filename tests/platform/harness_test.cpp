#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/support/pulse_daemon.h"
#include "platform/support/pulse_test_clients.h"
#include "platform/support/xorg_dummy_server.h"

namespace quorrel::testing {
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
    double rms = measureRms(daemon.serverAddress(), "typec.monitor", 0.3);
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.02);
  }
  daemon.kill();
  EXPECT_FALSE(daemon.isRunning());
  daemon.start();
  daemon.addNullSink("typec", "TYPE C");
  EXPECT_NEAR(measureRms(daemon.serverAddress(), "typec.monitor", 0.1, 0.0), 0.0, 1e-6);
}

}  // namespace
}  // namespace quorrel::testing
