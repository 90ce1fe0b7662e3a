#pragma once

#include <cstdint>
#include <optional>

namespace quorrel {

// The combined range "Hardware, then dimming": the slider's part above this level drives the
// monitor's backlight from its maximum down to its minimum; below it the backlight stays at its
// minimum and the transfer table dims further.
inline constexpr double kCombinedHandOverLevel = 0.5;

// What one level asks of a DDC/CI monitor and of its transfer table.
struct DdcLevelSplit {
  // 0...1 of the monitor's backlight range.
  double backlight = 1.0;
  // The software dimming level (1 for none).
  double dimming = 1.0;
  bool operator==(const DdcLevelSplit&) const = default;
};

// A level of a DDC/CI display split between its backlight and software dimming: the whole level
// goes to the backlight, or with the combined range the upper part does and the lower part dims.
// Both parts meet at the hand-over level, so the picture does not jump there.
DdcLevelSplit splitDdcLevel(double level, bool combinedRange);

// True while the combined range's level lies in its software-dimmed part.
bool isInDimmedPart(double level, bool combinedRange);

// The monitor's backlight value for a share of its range: round(share × maximum).
std::uint16_t ddcValue(double backlight, int maximum);

// The level a monitor's reading stands for. With the combined range a backlight at its minimum
// stands for any level of the dimmed part, so `dimmedLevel` (the level recorded before, when it
// lies in that part) is kept; else it is the hand-over level.
double levelFromDdc(std::uint16_t current, std::uint16_t maximum, bool combinedRange,
                    std::optional<double> dimmedLevel = std::nullopt);

}  // namespace quorrel
