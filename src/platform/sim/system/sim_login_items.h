#pragma once

#include "platform/service_management.h"

namespace quorrel::sim {

// A registration store standing in for the system's login items. It can be told to fail the
// next calls or to leave a registration waiting for the user's approval.
class SimLoginItems : public platform::LoginItemService {
 public:
  std::int32_t status() override { return status_; }
  std::optional<std::string> registerApp() override;
  std::optional<std::string> unregisterApp() override;

  void setStatus(std::int32_t status) { status_ = status; }
  // While set, register and unregister fail with this description and change nothing.
  void setFailure(std::optional<std::string> description) { failure_ = std::move(description); }
  // While set, a successful registration ends in "requires approval" instead of "enabled".
  void setRequiresApproval(bool required) { requiresApproval_ = required; }
  int callCount() const { return callCount_; }

 private:
  std::int32_t status_ = kStatusNotRegistered;
  std::optional<std::string> failure_;
  bool requiresApproval_ = false;
  int callCount_ = 0;
};

}  // namespace quorrel::sim
