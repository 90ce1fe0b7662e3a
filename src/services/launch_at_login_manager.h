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

  void setEnabled(bool enabled);

 private:
  Published<bool> isEnabled_{false};

 public:
  const Observable<bool>& isEnabled{isEnabled_};

 private:
  void refresh();

  platform::LoginItemService& service_;
  std::ostream& out_;
};

}  // namespace quorrel
