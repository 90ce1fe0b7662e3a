#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "display/brightness_mode.h"

namespace quorrel {

// One controllable display. After discovery `brightness` changes, `ddcMax` with a monitor's new
// report, `ddcCombinedRange` with the user's choice, and `ddcNotAnswering` while a DDC/CI monitor
// refuses for several seconds.
struct ManagedDisplay {
  std::uint32_t id = 0;
  std::string name;
  std::string subtitle;
  bool isBuiltIn = false;
  BrightnessMode mode = BrightnessMode::smoothGamma;
  double brightness = 1.0;
  // The backlight maximum a DDC/CI monitor reported; 100 for other displays.
  int ddcMax = 100;
  // A DDC/CI display's setting "Hardware, then dimming": the lower part of the slider dims the
  // picture below the backlight's minimum.
  bool ddcCombinedRange = false;
  // Why a display with a DDC/CI channel is software dimmed instead.
  DdcAccessProblem ddcAccess = DdcAccessProblem::none;
  // A DDC/CI monitor that has not answered for several seconds; it is being tried again and keeps
  // its mode.
  bool ddcNotAnswering = false;
  // The system refused the display's dimmed table: another program holds its colours. Nothing
  // dims it now; `brightness` stays the level asked for, applied once the colours are given.
  bool dimmingRefused = false;

  bool operator==(const ManagedDisplay&) const = default;
};

// The identity of one panel as the display registry reports it.
struct DisplayIORegistryMetadata {
  std::string manufacturerID;
  std::string productName;
  std::int64_t productID = 0;
  std::optional<std::int64_t> yearOfManufacture;

  bool operator==(const DisplayIORegistryMetadata&) const = default;
};

// A screen of the screen list: its display identifier and localized name.
struct ScreenName {
  std::uint32_t displayID = 0;
  std::string name;
};

// Saved level per saved brightness key.
using SavedBrightnessMap = std::map<std::string, double>;

// What one discovery pass found.
struct DisplayListResult {
  // External displays first, each kind in the platform's order.
  std::vector<ManagedDisplay> displays;
  bool hasExternalDisplay = false;
  // Global display coordinates; absent without a built-in display.
  std::optional<Rect> builtInDisplayBounds;
};

// "<vendor>_<model>_int" for a built-in display, "<vendor>_<model>_ext" otherwise. Identical
// monitors therefore share one key.
std::string savedBrightnessKey(std::uint32_t vendorNumber, std::uint32_t modelNumber,
                               bool isBuiltIn);

}  // namespace quorrel

namespace quorrel {

// A level handed in by any caller: at most 1.0 (a non-number becoming 1.0), then at least 0.
double clampLevel(double level);

// A level read from the built-in backlight: 1 or more and a non-number become 1, negative
// becomes 0; widened to double.
double clampBacklightReading(float level);

}  // namespace quorrel
