#include "platform/linux/audio/pipewire_remote.h"

#include <gtest/gtest.h>

namespace quorrel::linux_backend {
namespace {

// PipeWire's socket lies in the runtime folder whose "pulse" folder holds the pulse socket; the
// user's default pulse server goes with PipeWire's default; any other address has none.
TEST(PipewireRemoteTest, FindsTheSocketBesideThePulseServers) {
  const struct {
    const char* pulseServer;
    std::optional<std::string> remote;
  } cases[] = {
      {"unix:/run/user/1000/pulse/native", "/run/user/1000/pipewire-0"},
      {"", ""},
      {"unix:/tmp/native", std::nullopt},
      {"unix:/pulse/native", std::nullopt},
      {"unix:pulse/native", std::nullopt},
      {"tcp:localhost:4713", std::nullopt},
      {"/run/user/1000/pulse/native", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pipewireRemoteBeside(c.pulseServer), c.remote) << c.pulseServer;
}

// A remote given in the options is taken as it is, and an empty one turns the native carrier off.
TEST(PipewireRemoteTest, AnOptionOverridesTheSocketBesideThePulseServers) {
  const std::string server = "unix:/run/user/1000/pulse/native";
  EXPECT_EQ(bridgePipewireRemote(std::nullopt, server), "/run/user/1000/pipewire-0");
  EXPECT_EQ(bridgePipewireRemote(std::string("/elsewhere/pipewire-1"), server), "/elsewhere/pipewire-1");
  EXPECT_EQ(bridgePipewireRemote(std::string(), server), std::nullopt);
}

}  // namespace
}  // namespace quorrel::linux_backend
