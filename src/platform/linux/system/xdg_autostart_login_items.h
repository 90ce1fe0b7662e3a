#pragma once

#include <string>

#include "platform/service_management.h"

namespace quorrel::linux_backend {

// The login item as an XDG autostart entry, `<autostart folder>/com.tovarek.quorrel.desktop`,
// that starts the program at `executablePath`. Enabled means the entry exists and is not hidden
// (desktops hide an entry the user switched off by writing "Hidden=true" into it).
class XdgAutostartLoginItems : public platform::LoginItemService {
 public:
  static constexpr const char* kEntryFileName = "com.tovarek.quorrel.desktop";

  XdgAutostartLoginItems(std::string autostartFolder, std::string executablePath);

  std::int32_t status() override;
  std::optional<std::string> registerApp() override;
  std::optional<std::string> unregisterApp() override;

  const std::string& entryPath() const { return entryPath_; }

  // The entry's text for a program at `executablePath`.
  static std::string desktopEntry(const std::string& executablePath);
  // One argument of an Exec line: double-quoted, with the quoting and string escapes of the
  // desktop-entry rules and "%" doubled so it is no field code.
  static std::string quotedExecArgument(const std::string& argument);

 private:
  const std::string folder_;
  const std::string entryPath_;
  const std::string executablePath_;
};

// The path of the running program (from /proc/self/exe); empty when it cannot be read.
std::string currentExecutablePath();

}  // namespace quorrel::linux_backend
