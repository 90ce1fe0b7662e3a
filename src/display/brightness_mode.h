#pragma once

#include <cstdint>

namespace quorrel {

// Which back-end drives a display's brightness.
enum class BrightnessMode : std::uint8_t {
  // The built-in panel's own backlight, through the display-services library.
  nativeBuiltIn = 0,
  // An external monitor's own backlight over DDC/CI.
  hardwareDDC = 1,
  // Software dimming through the display's colour transfer table.
  smoothGamma = 2,
};

// Why a display that has a DDC/CI channel is software dimmed all the same.
enum class DdcAccessProblem : std::uint8_t {
  none = 0,
  // The system offers no device for the channel (on Linux: the i2c-dev module is not loaded).
  driverMissing = 1,
  // The channel's device may not be opened by this user.
  permissionDenied = 2,
};

}  // namespace quorrel
