#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel::platform {

// Process-wide facilities of the operating system.
class System {
 public:
  virtual ~System() = default;

  // The user's preferred languages, most preferred first, as language tags such as "de-AT" or
  // "en". May be empty. Any thread.
  virtual std::vector<std::string> preferredLanguages() const = 0;

  // Opens the address in the user's browser or the handler the system associates with its
  // scheme. 0 on success, else a non-zero status. Main thread.
  virtual std::int32_t openURL(const std::string& url) = 0;

  // Appends `bytes` to the file at `path` for the diagnostic log. The file is created with
  // owner-only access when missing; a symbolic link, anything but a regular file, or a file owned
  // by another user is refused (nothing written). 0 on success, else a non-zero status. Any
  // thread; concurrent calls each append whole.
  virtual std::int32_t appendToLogFile(const std::string& path, std::string_view bytes) = 0;
};

}  // namespace quorrel::platform
