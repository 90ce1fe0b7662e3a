#include "platform/sim/sim_update_support.h"

#include "platform/sim/sim_files.h"

namespace quorrel::sim {

bool SimCodeSignature::isValidlySigned(const std::string& bundlePath, const std::string& signer) const {
  const auto recorded = files_.fileContents(bundlePath + kSignerFile);
  return recorded && *recorded == signer;
}

std::int32_t SimProcesses::launchDetached(const std::string& executable,
                                          const std::vector<std::string>& arguments) {
  if (launchStatus_ != 0) return launchStatus_;
  launches_.push_back({executable, arguments});
  return 0;
}

int SimAlerts::runModal(const platform::Alert& alert) {
  shown_.push_back(alert);
  int index = static_cast<int>(alert.buttons.size()) - 1;
  if (!choices_.empty()) {
    index = choices_.front();
    choices_.erase(choices_.begin());
  }
  return kFirstButtonReturn + index;
}

}  // namespace quorrel::sim
