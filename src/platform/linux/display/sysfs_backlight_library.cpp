#include "platform/linux/display/sysfs_backlight_library.h"

namespace quorrel::linux_backend {

using platform::DisplayID;
using platform::DisplayStatus;

SysfsBacklightLibrary::SysfsBacklightLibrary(std::shared_ptr<const SysfsBacklight> backlight)
    : backlight_(std::move(backlight)) {}

std::optional<platform::BacklightLibrary::ReadBrightness> SysfsBacklightLibrary::lookupRead(
    const std::string& symbol) {
  if (symbol != kReadSymbol) return std::nullopt;
  return [backlight = backlight_](DisplayID, float& level) -> DisplayStatus {
    const auto reading = backlight->read();
    if (!reading) return kStatusUnavailable;
    level = static_cast<float>(*reading);
    return 0;
  };
}

std::optional<platform::BacklightLibrary::WriteBrightness> SysfsBacklightLibrary::lookupWrite(
    const std::string& symbol) {
  if (symbol != kWriteSymbol) return std::nullopt;
  return [backlight = backlight_](DisplayID, float level) -> DisplayStatus {
    return backlight->write(level);
  };
}

}  // namespace quorrel::linux_backend
