#include "ui/symbols.h"

#include <array>
#include <utility>

namespace quorrel::ui {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Symbolic icons of the freedesktop naming specification (and its common extensions) closest
// in meaning to each symbol.
constexpr std::array<Entry, 13> kThemeNames{{
    {symbol::sunMaxFill, "display-brightness-symbolic"},
    {symbol::sunMin, "display-brightness-low-symbolic"},
    {symbol::arrowClockwise, "view-refresh-symbolic"},
    {symbol::arrowDownCircleFill, "software-update-available-symbolic"},
    {symbol::keyboardBadgeEllipsis, "input-keyboard-symbolic"},
    {symbol::power, "system-shutdown-symbolic"},
    {symbol::laptopComputer, "computer-laptop-symbolic"},
    {symbol::display, "video-display-symbolic"},
    {symbol::speakerWave2Fill, "audio-volume-high-symbolic"},
    {symbol::speakerSlashFill, "audio-volume-muted-symbolic"},
    {symbol::waveform, "audio-x-generic-symbolic"},
    {symbol::boltFill, "thunderbolt-symbolic"},
    {symbol::checkmarkCircleFill, "emblem-ok-symbolic"},
}};

}  // namespace

std::string_view themeIconName(std::string_view symbolName) {
  for (const auto& [name, themeName] : kThemeNames) {
    if (name == symbolName) return themeName;
  }
  return {};
}

}  // namespace quorrel::ui
