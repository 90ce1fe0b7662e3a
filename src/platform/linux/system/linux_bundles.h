#pragma once

#include <optional>
#include <string>

#include "platform/bundles.h"

namespace quorrel::linux_backend {

// The running program's bundle. The program runs from a bundle when its executable lies at
// "Name.app/Contents/Linux/<executable>" beside "Name.app/Contents/Info.json"; otherwise the
// identifier and version are those the build was made with and there is no bundle path.
// A program under /usr (but not /usr/local, the administrator's own) was put there by the
// package manager.
class LinuxBundles : public platform::Bundles {
 public:
  LinuxBundles(std::string buildIdentifier, std::string buildShortVersion);
  // For tests: as if the executable were at `executablePath`.
  LinuxBundles(std::string buildIdentifier, std::string buildShortVersion, const std::string& executablePath);

  std::optional<std::string> mainBundleIdentifier() const override { return identifier_; }
  std::optional<std::string> mainBundleShortVersion() const override { return shortVersion_; }
  std::optional<std::string> mainBundlePath() const override { return bundlePath_; }
  bool isManagedByPackageManager() const override { return packageManaged_; }
  std::optional<std::string> bundleIdentifier(const std::string& path) const override;
  std::optional<std::string> bundleShortVersion(const std::string& path) const override;
  std::optional<platform::InstallCommands> installCommands(const std::string& newBundlePath) const override;

 private:
  std::optional<std::string> identifier_;
  std::optional<std::string> shortVersion_;
  std::optional<std::string> bundlePath_;
  bool packageManaged_;
};

}  // namespace quorrel::linux_backend
