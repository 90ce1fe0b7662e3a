#include "services/launch_at_login_manager.h"

#include "platform/service_management.h"

namespace quorrel {

// The value is set before anyone can observe it, so construction may happen on any thread.
LaunchAtLoginManager::LaunchAtLoginManager(platform::LoginItemService& service, std::ostream& out)
    : isEnabled_(service.status() == platform::LoginItemService::kStatusEnabled),
      service_(service),
      out_(out) {}

void LaunchAtLoginManager::setEnabled(bool enabled) {
  QUORREL_CHECK_MAIN_QUEUE();
  const auto error = enabled ? service_.registerApp() : service_.unregisterApp();
  if (error) out_ << "[Quorrel] LaunchAtLogin error: " << *error << '\n' << std::flush;
  refresh();
}

void LaunchAtLoginManager::refresh() {
  isEnabled_.set(service_.status() == platform::LoginItemService::kStatusEnabled);
}

}  // namespace quorrel
