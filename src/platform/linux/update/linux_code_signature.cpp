#include "platform/linux/update/linux_code_signature.h"

#include "platform/linux/update/linux_bundle_signing.h"

namespace quorrel::linux_backend {

bool LinuxCodeSignature::isValidlySigned(const std::string& bundlePath, const std::string& signer) const {
  return verifyBundle(bundlePath, signer);
}

}  // namespace quorrel::linux_backend
