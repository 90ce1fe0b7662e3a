#pragma once

#include <memory>

#include "platform/displays.h"
#include "platform/linux/display/sysfs_backlight.h"

namespace quorrel::linux_backend {

// The built-in backlight "library" of this desktop: the display-services read and write symbols
// served by the sysfs backlight (and logind where the file is not writable). Every display
// identifier names the one panel the backlight class holds.
class SysfsBacklightLibrary : public platform::BacklightLibrary {
 public:
  static constexpr const char* kReadSymbol = "DisplayServicesGetBrightness";
  static constexpr const char* kWriteSymbol = "DisplayServicesSetBrightness";
  // The status of a read or write that found no backlight or could not reach it.
  static constexpr platform::DisplayStatus kStatusUnavailable = -1;

  explicit SysfsBacklightLibrary(std::shared_ptr<const SysfsBacklight> backlight);

  std::optional<ReadBrightness> lookupRead(const std::string& symbol) override;
  std::optional<WriteBrightness> lookupWrite(const std::string& symbol) override;

 private:
  std::shared_ptr<const SysfsBacklight> backlight_;
};

}  // namespace quorrel::linux_backend
