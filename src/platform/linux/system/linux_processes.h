#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace quorrel::linux_backend {

// The running process, and programs started detached from it (the update's install script).
class LinuxProcesses : public platform::Processes {
 public:
  std::int64_t processIdentifier() const override;
  std::int32_t launchDetached(const std::string& executable,
                              const std::vector<std::string>& arguments) override;
};

}  // namespace quorrel::linux_backend
