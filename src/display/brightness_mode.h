#pragma once

#include <cstdint>

namespace quorrel {

// Which back-end drives a display's brightness.
enum class BrightnessMode : std::uint8_t {
  // The built-in panel's own backlight, through the display-services library.
  nativeBuiltIn = 0,
  // DDC/CI; nothing writes for it and discovery never assigns it.
  hardwareDDC = 1,
  // Software dimming through the display's colour transfer table.
  smoothGamma = 2,
};

}  // namespace quorrel
