#pragma once

#include "base/virtual_dispatch.h"
#include "platform/sim/sim_platform.h"

namespace quorrel::test_support {

// The simulated machine in virtual time, for unit tests.
struct SimFixture {
  VirtualDispatcher dispatch;
  sim::SimPlatform sim{dispatch};
  platform::Platform& platform() { return sim.platform(); }
};

}  // namespace quorrel::test_support
