#pragma once

#include <functional>
#include <optional>

#include "platform/system.h"

namespace quorrel::linux_backend {

// The system facilities on a Linux desktop: languages from the locale environment, addresses
// opened by xdg-open, and the log file appended without following links.
class LinuxSystem : public platform::System {
 public:
  // Reads one environment variable; nullopt when unset.
  using Environment = std::function<std::optional<std::string>(const char* name)>;
  // Starts a program with the given arguments without waiting; 0 or an errno.
  using Launcher = std::function<std::int32_t(const std::vector<std::string>& argv)>;

  static constexpr const char* kOpener = "xdg-open";

  LinuxSystem();
  LinuxSystem(Environment environment, Launcher launcher);

  std::vector<std::string> preferredLanguages() const override;
  // Refuses (EINVAL) anything that does not start with a URL scheme, so that the address can
  // never be taken for one of the opener's options.
  std::int32_t openURL(const std::string& url) override;
  // A PC keyboard, keys taken by X grabs, and no settings page for audio recording (the sound
  // server asks no permission of its own clients).
  platform::DesktopConventions desktopConventions() const override;
  std::string diagnosticLogPath() const override;
  std::int32_t appendToLogFile(const std::string& path, std::string_view bytes) override;

  // "de_AT.UTF-8@euro" -> "de-AT"; nullopt for "C", "POSIX" and anything that is no locale name.
  static std::optional<std::string> languageTag(std::string_view localeName);

 private:
  Environment environment_;
  Launcher launcher_;
};

}  // namespace quorrel::linux_backend
