#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorrel::linux_backend {

// The built-in panel's backlight under a sysfs class directory (normally /sys/class/backlight,
// a fake tree in tests): the first device with readable "brightness" and "max_brightness".
// When "brightness" is not writable, the level goes through logind's SetBrightness instead.
class SysfsBacklight {
 public:
  // Asks logind to set the device's raw brightness; 0 on success.
  using LogindWriter = std::function<std::int32_t(const std::string& device, std::uint32_t raw)>;

  explicit SysfsBacklight(std::string root, LogindWriter logind = {});

  // The device's directory name; nullopt when there is none.
  std::optional<std::string> device() const;
  // The level 0...1; nullopt when no device can be read.
  std::optional<double> read() const;
  // Sets the level (clamped to 0...1). 0 on success, else a non-zero status.
  std::int32_t write(double level) const;

 private:
  std::string root_;
  LogindWriter logind_;
};

// logind's Session.SetBrightness("backlight", device, raw) on the caller's session over the
// system bus; non-zero when the bus or the call fails.
std::int32_t setBrightnessThroughLogind(const std::string& device, std::uint32_t raw);

}  // namespace quorrel::linux_backend
