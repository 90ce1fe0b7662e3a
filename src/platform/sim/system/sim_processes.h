#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace quorrel::sim {

// The running process and the processes it started.
class SimProcesses : public platform::Processes {
 public:
  struct Launch {
    std::string executable;
    std::vector<std::string> arguments;
  };

  std::int64_t processIdentifier() const override { return pid_; }
  std::int32_t launchDetached(const std::string& executable,
                              const std::vector<std::string>& arguments) override;

  void setProcessIdentifier(std::int64_t pid) { pid_ = pid; }
  void setLaunchStatus(std::int32_t status) { launchStatus_ = status; }
  const std::vector<Launch>& launches() const { return launches_; }

 private:
  std::int64_t pid_ = 4242;
  std::int32_t launchStatus_ = 0;
  std::vector<Launch> launches_;
};

}  // namespace quorrel::sim
