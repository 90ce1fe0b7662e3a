#include "platform/sim/sim_platform.h"

namespace quorrel::sim {

SimPlatform::SimPlatform(Dispatcher& dispatcher)
    : dispatcher_(dispatcher),
      platform_{dispatcher, settings, system, loginItems, windowing,
                displays,   audio,    eventTaps, network} {}

}  // namespace quorrel::sim
