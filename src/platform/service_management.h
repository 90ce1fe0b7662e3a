#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorrel::platform {

// The login item of the program itself (the main application service). Main thread only;
// every call is synchronous.
class LoginItemService {
 public:
  // Status values as the platform reports them.
  static constexpr std::int32_t kStatusNotRegistered = 0;
  static constexpr std::int32_t kStatusEnabled = 1;
  static constexpr std::int32_t kStatusRequiresApproval = 2;
  static constexpr std::int32_t kStatusNotFound = 3;

  virtual ~LoginItemService() = default;

  // The current registration status; kStatusEnabled means registered and in force.
  virtual std::int32_t status() = 0;
  // Registers the program to start at login. nullopt on success, else the error's description.
  virtual std::optional<std::string> registerApp() = 0;
  // Removes the registration. nullopt on success, else the error's description.
  virtual std::optional<std::string> unregisterApp() = 0;
};

}  // namespace quorrel::platform
