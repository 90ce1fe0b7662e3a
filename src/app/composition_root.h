#pragma once

#include <memory>
#include <ostream>

#include "app/services/app_language.h"
#include "app/services/diagnostic_log.h"
#include "app/services/launch_at_login_manager.h"
#include "base/thread_dispatch.h"
#include "keys/key_routing_snapshot.h"
#include "platform/platform.h"

namespace quorrel {

namespace sim {
class SimPlatform;
}
namespace linux_backend {
class LinuxPlatform;
}

// Builds and owns the program's long-lived objects in start-up order and tears them down in
// the reverse order. `main` makes one; the `shared` accessors of the controllers read it.
class CompositionRoot {
 public:
  enum class Backend { desktop, simulated };

  // `mainQueue` is the Qt event loop's queue; serial and background queues get real threads.
  CompositionRoot(Backend backend, Queue& mainQueue, std::ostream& out);
  ~CompositionRoot();
  CompositionRoot(const CompositionRoot&) = delete;
  CompositionRoot& operator=(const CompositionRoot&) = delete;

  platform::Platform& platform() { return *platform_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  AppLanguage& language() { return *language_; }
  LaunchAtLoginManager& launchAtLogin() { return *launchAtLogin_; }
  AtomicRoutingBox& routingBox() { return routingBox_; }

 private:
  ThreadDispatcher dispatcher_;
  std::unique_ptr<sim::SimPlatform> simPlatform_;
  std::unique_ptr<linux_backend::LinuxPlatform> linuxPlatform_;
  platform::Platform* platform_ = nullptr;
  std::shared_ptr<DiagnosticLog> log_;
  // The key interceptor's routing box; the display and audio controllers write into it, so it
  // exists before them.
  AtomicRoutingBox routingBox_;
  std::unique_ptr<AppLanguage> language_;
  std::unique_ptr<LaunchAtLoginManager> launchAtLogin_;
};

}  // namespace quorrel
