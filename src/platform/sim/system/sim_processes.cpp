#include "platform/sim/system/sim_processes.h"

namespace quorrel::sim {

std::int32_t SimProcesses::launchDetached(const std::string& executable,
                                          const std::vector<std::string>& arguments) {
  if (launchStatus_ != 0) return launchStatus_;
  launches_.push_back({executable, arguments});
  return 0;
}

}  // namespace quorrel::sim
