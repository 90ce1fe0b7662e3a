#pragma once

#include <string>

#include "platform/code_signature.h"

namespace quorrel::linux_backend {

// Bundles signed with the maker's Ed25519 key (see update/linux_bundle_signing.h).
class LinuxCodeSignature : public platform::CodeSignature {
 public:
  bool isValidlySigned(const std::string& bundlePath, const std::string& signer) const override;
};

}  // namespace quorrel::linux_backend
