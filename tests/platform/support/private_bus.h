#pragma once

#include <memory>
#include <string>

#include "platform/support/child_process.h"

namespace quorrel::test_support {

// A session bus of the test's own: a dbus-daemon listening in a temporary folder. Ready once a
// client connects. The destructor stops it.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();

  // "unix:path=...".
  const std::string& address() const { return address_; }

 private:
  TemporaryDirectory folder_{"quorrel-bus"};
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace quorrel::test_support
