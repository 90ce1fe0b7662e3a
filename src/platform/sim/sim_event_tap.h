#pragma once

#include "platform/event_tap.h"

namespace quorrel::sim {

class SimEventTaps : public platform::EventTaps {};

}  // namespace quorrel::sim
