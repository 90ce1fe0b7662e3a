// A run of the PipeWire carrier's bridge that a test can kill: connects to the PipeWire socket
// given as the first argument, bridges the default output through the tap named by the second
// argument at unity gain, says "bridged" on its standard output and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/audio/pipewire_connection.h"

namespace {

constexpr double kConnectSeconds = 15.0;

void copyThrough(void*, const float* input, float* output, std::size_t frames, std::uint32_t channels) noexcept {
  if (frames) std::memcpy(output, input, frames * channels * sizeof(float));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  quorrel::linux_backend::PipewireConnection carrier(argv[1], {});
  if (!carrier.waitForConnection(kConnectSeconds)) return 1;
  quorrel::linux_backend::PipewireBridgeRequest request;
  request.tapName = argv[2];
  request.tapDescription = "Test tap";
  request.target = carrier.defaultOutput();
  request.render = &copyThrough;
  if (!carrier.startBridge(request)) return 1;
  std::puts("bridged");
  std::fflush(stdout);
  for (;;) ::pause();
}
