#pragma once

#include <string>

#include "platform/code_signature.h"

namespace quorrel::sim {

class SimFiles;

// Simulated signatures: a bundle is signed by the identity written in its
// "Contents/_CodeSignature/signer" file.
class SimCodeSignature : public platform::CodeSignature {
 public:
  static constexpr const char* kSignerFile = "/Contents/_CodeSignature/signer";

  explicit SimCodeSignature(const SimFiles& files) : files_(files) {}
  bool isValidlySigned(const std::string& bundlePath, const std::string& signer) const override;

 private:
  const SimFiles& files_;
};

}  // namespace quorrel::sim
