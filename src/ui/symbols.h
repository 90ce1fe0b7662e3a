#pragma once

#include <string>
#include <string_view>

namespace quorrel::ui {

// The system symbols the popover shows, by the names the views use. Each stands for icons of the
// freedesktop icon theme (hud/symbol_stand_ins.h); where the theme has none of them, the views
// draw our own SVG of the same name.
namespace symbol {
inline constexpr const char* sunMaxFill = "sun.max.fill";
inline constexpr const char* sunMin = "sun.min";
inline constexpr const char* arrowClockwise = "arrow.clockwise";
inline constexpr const char* arrowDownCircleFill = "arrow.down.circle.fill";
inline constexpr const char* keyboardBadgeEllipsis = "keyboard.badge.ellipsis";
inline constexpr const char* power = "power";
inline constexpr const char* laptopComputer = "laptopcomputer";
inline constexpr const char* display = "display";
inline constexpr const char* speakerWave2Fill = "speaker.wave.2.fill";
inline constexpr const char* speakerSlashFill = "speaker.slash.fill";
inline constexpr const char* waveform = "waveform";
inline constexpr const char* boltFill = "bolt.fill";
inline constexpr const char* checkmarkCircleFill = "checkmark.circle.fill";
}  // namespace symbol

// The resource path of our own drawing of a symbol. The level indicator's drawings serve the
// symbols it shows as well.
std::string fallbackDrawingPath(std::string_view symbolName);

}  // namespace quorrel::ui
