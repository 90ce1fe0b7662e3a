#pragma once

#include <ostream>

#include "base/published.h"

namespace quorrel {

namespace platform {
class LoginItemService;
}

// Mirrors whether the program is registered as a login item and changes the registration.
// The system's status is the only truth; it is read at creation and after every change.
// Main thread only.
class LaunchAtLoginManager {
 public:
  // Error lines go to `out` (standard output in the app).
  LaunchAtLoginManager(platform::LoginItemService& service, std::ostream& out);

  Published<bool> isEnabled{false};

  void setEnabled(bool enabled);

 private:
  void refresh();

  platform::LoginItemService& service_;
  std::ostream& out_;
};

}  // namespace quorrel
