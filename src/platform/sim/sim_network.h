#pragma once

#include "platform/network.h"

namespace quorrel::sim {

class SimNetwork : public platform::Network {};

}  // namespace quorrel::sim
