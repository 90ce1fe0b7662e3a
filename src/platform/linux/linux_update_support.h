#pragma once

#include <optional>
#include <string>

#include "platform/bundles.h"
#include "platform/code_signature.h"
#include "platform/processes.h"

namespace quorrel::linux_backend {

// The running program's bundle. The program runs from a bundle when its executable lies at
// "Name.app/Contents/Linux/<executable>" beside "Name.app/Contents/Info.json"; otherwise the
// identifier and version are those the build was made with and there is no bundle path.
class LinuxBundles : public platform::Bundles {
 public:
  LinuxBundles(std::string buildIdentifier, std::string buildShortVersion);
  // For tests: as if the executable were at `executablePath`.
  LinuxBundles(std::string buildIdentifier, std::string buildShortVersion, const std::string& executablePath);

  std::optional<std::string> mainBundleIdentifier() const override { return identifier_; }
  std::optional<std::string> mainBundleShortVersion() const override { return shortVersion_; }
  std::optional<std::string> mainBundlePath() const override { return bundlePath_; }
  std::optional<std::string> bundleIdentifier(const std::string& path) const override;
  std::optional<platform::InstallCommands> installCommands(const std::string& newBundlePath) const override;

 private:
  std::optional<std::string> identifier_;
  std::optional<std::string> shortVersion_;
  std::optional<std::string> bundlePath_;
};

// Bundles signed with the maker's Ed25519 key (see linux_bundle_signing.h).
class LinuxCodeSignature : public platform::CodeSignature {
 public:
  bool isValidlySigned(const std::string& bundlePath, const std::string& signer) const override;
};

class LinuxProcesses : public platform::Processes {
 public:
  std::int64_t processIdentifier() const override;
  std::int32_t launchDetached(const std::string& executable,
                              const std::vector<std::string>& arguments) override;
};

}  // namespace quorrel::linux_backend
