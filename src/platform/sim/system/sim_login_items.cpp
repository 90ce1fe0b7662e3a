#include "platform/sim/system/sim_login_items.h"

namespace quorrel::sim {

std::optional<std::string> SimLoginItems::registerApp() {
  ++callCount_;
  if (failure_) return failure_;
  status_ = requiresApproval_ ? kStatusRequiresApproval : kStatusEnabled;
  return std::nullopt;
}

std::optional<std::string> SimLoginItems::unregisterApp() {
  ++callCount_;
  if (failure_) return failure_;
  status_ = kStatusNotRegistered;
  return std::nullopt;
}

}  // namespace quorrel::sim
