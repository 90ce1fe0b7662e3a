#pragma once

#include <optional>
#include <string>

#include "platform/bundles.h"

namespace quorrel::sim {

class SimFiles;

// The simulated application bundle. Bundles on the simulated disk are folders ending in ".app"
// whose "Contents/Info.json" holds the information dictionary as JSON.
class SimBundles : public platform::Bundles {
 public:
  static constexpr const char* kInfoFile = "/Contents/Info.json";

  explicit SimBundles(const SimFiles& files) : files_(files) {}

  std::optional<std::string> mainBundleIdentifier() const override { return identifier_; }
  std::optional<std::string> mainBundleShortVersion() const override { return shortVersion_; }
  std::optional<std::string> mainBundlePath() const override { return path_; }
  bool isManagedByPackageManager() const override { return packageManaged_; }
  std::optional<std::string> bundleIdentifier(const std::string& path) const override;
  std::optional<std::string> bundleShortVersion(const std::string& path) const override;
  std::optional<platform::InstallCommands> installCommands(const std::string& newBundlePath) const override;

  void setMainBundleIdentifier(std::optional<std::string> identifier) { identifier_ = std::move(identifier); }
  void setMainBundleShortVersion(std::optional<std::string> version) { shortVersion_ = std::move(version); }
  void setMainBundlePath(std::optional<std::string> path) { path_ = std::move(path); }
  void setInstallCommandsAvailable(bool available) { commandsAvailable_ = available; }
  void setManagedByPackageManager(bool managed) { packageManaged_ = managed; }

  // The information dictionary text of a bundle with the given identifier and version.
  static std::string infoDictionary(const std::string& identifier, const std::string& version);

 private:
  const SimFiles& files_;
  std::optional<std::string> identifier_ = "com.tovarek.quorrel";
  std::optional<std::string> shortVersion_ = "1.0.0";
  std::optional<std::string> path_ = "/Applications/Quorrel.app";
  bool commandsAvailable_ = true;
  bool packageManaged_ = false;
};

}  // namespace quorrel::sim
