#include "platform/sim/update/sim_code_signature.h"

#include "platform/sim/system/sim_files.h"

namespace quorrel::sim {

bool SimCodeSignature::isValidlySigned(const std::string& bundlePath, const std::string& signer) const {
  const auto recorded = files_.fileContents(bundlePath + kSignerFile);
  return recorded && *recorded == signer;
}

}  // namespace quorrel::sim
