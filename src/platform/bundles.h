#pragma once

#include <optional>
#include <string>

namespace quorrel::platform {

// The three install-script commands that call tools of the operating system. Each is one line
// of bash that may use the variables OLD_APP, NEW_APP, WORK_DIR and PID of the script.
struct InstallCommands {
  // Replaces OLD_APP with NEW_APP with administrator rights, asking the user for them.
  std::string privilegedReplace;
  // Clears the extended attributes of OLD_APP; absent where the system has none to clear.
  std::optional<std::string> clearAttributes;
  // Starts the (new) application at OLD_APP, detached from the script.
  std::string relaunch;
};

// Application bundles: the running program's and ones found on disk. A bundle is a folder with
// the extension "app" and an information dictionary. Main thread.
class Bundles {
 public:
  virtual ~Bundles() = default;

  // The running program's bundle identifier ("CFBundleIdentifier"); nullopt when missing.
  virtual std::optional<std::string> mainBundleIdentifier() const = 0;
  // The running program's short version ("CFBundleShortVersionString"); nullopt when the
  // information dictionary, the key or a text value is missing.
  virtual std::optional<std::string> mainBundleShortVersion() const = 0;
  // The path of the running program's bundle, without a trailing slash; nullopt when the
  // program does not run from a bundle (then there is nothing to replace).
  virtual std::optional<std::string> mainBundlePath() const = 0;

  // The identifier of the bundle at `path`; nullopt when it is no bundle or has none.
  virtual std::optional<std::string> bundleIdentifier(const std::string& path) const = 0;
  // The short version of the bundle at `path`; nullopt when it is no bundle or has none.
  virtual std::optional<std::string> bundleShortVersion(const std::string& path) const = 0;

  // True when the running program belongs to the system's package manager; such a copy is
  // updated through the package manager and never replaced by the program itself.
  virtual bool isManagedByPackageManager() const = 0;

  // The system's install commands for replacing the running bundle with the one at
  // `newBundlePath`; nullopt when they cannot be formed for that bundle.
  virtual std::optional<InstallCommands> installCommands(const std::string& newBundlePath) const = 0;
};

}  // namespace quorrel::platform
