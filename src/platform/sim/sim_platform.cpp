#include "platform/sim/sim_platform.h"

namespace quorrel::sim {

SimPlatform::SimPlatform(Dispatcher& dispatcher)
    : dispatcher_(dispatcher),
      network(dispatcher, files),
      bundles(files),
      codeSignature(files),
      platform_{dispatcher, settings, system, loginItems, windowing,
                displays,   audio,    eventTaps, network,   bundles,
                files,      processes, codeSignature, alerts, application} {}

}  // namespace quorrel::sim
