#include "platform/sim/sim_platform.h"

namespace quorrel::sim {

SimPlatform::SimPlatform(Dispatcher& dispatcher) : SimPlatform(dispatcher, alerts, application) {}

SimPlatform::SimPlatform(Dispatcher& dispatcher, platform::Alerts& shellAlerts,
                         platform::Application& shellApplication)
    : dispatcher_(dispatcher),
      network(dispatcher, files),
      bundles(files),
      codeSignature(files),
      platform_{dispatcher, settings, system,    loginItems, windowing,     displays,    audioCarrier,     eventTaps,
                network,    bundles,  files,     processes,  codeSignature, shellAlerts, shellApplication, wallClock} {}

}  // namespace quorrel::sim
