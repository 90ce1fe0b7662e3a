#pragma once

#include "platform/displays.h"

namespace quorrel::sim {

class SimDisplays : public platform::Displays {};

}  // namespace quorrel::sim
