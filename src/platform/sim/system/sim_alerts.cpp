#include "platform/sim/system/sim_alerts.h"

namespace quorrel::sim {

int SimAlerts::runModal(const platform::Alert& alert) {
  shown_.push_back(alert);
  int index = static_cast<int>(alert.buttons.size()) - 1;
  if (!choices_.empty()) {
    index = choices_.front();
    choices_.erase(choices_.begin());
  }
  return kFirstButtonReturn + index;
}

}  // namespace quorrel::sim
