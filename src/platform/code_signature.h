#pragma once

#include <string>

namespace quorrel::platform {

// Code-signature checks of application bundles.
class CodeSignature {
 public:
  virtual ~CodeSignature() = default;

  // True when the whole bundle at `bundlePath` (nested code included) carries a valid signature
  // made by `signer`, the maker's identity (on Linux the hex text of the Ed25519 public key).
  // Any thread.
  virtual bool isValidlySigned(const std::string& bundlePath, const std::string& signer) const = 0;
};

}  // namespace quorrel::platform
