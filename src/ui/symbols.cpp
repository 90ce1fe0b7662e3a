#include "ui/symbols.h"

#include <array>
#include <utility>

namespace quorrel::ui {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Symbolic icons of the freedesktop icon naming rules (and its common extensions) closest
// in meaning to each symbol.
constexpr std::array<Entry, 13> kThemeNames{{
    {symbol::sunMaxFill, "display-brightness-high-symbolic"},
    {symbol::sunMin, "display-brightness-low-symbolic"},
    {symbol::arrowClockwise, "view-refresh-symbolic"},
    {symbol::arrowDownCircleFill, "software-update-available-symbolic"},
    {symbol::keyboardBadgeEllipsis, "input-keyboard-symbolic"},
    {symbol::power, "system-shutdown-symbolic"},
    {symbol::laptopComputer, "computer-laptop-symbolic"},
    {symbol::display, "video-display-symbolic"},
    {symbol::speakerWave2Fill, "audio-volume-medium-symbolic"},
    {symbol::speakerSlashFill, "audio-volume-muted-symbolic"},
    {symbol::waveform, "audio-x-generic-symbolic"},
    {symbol::boltFill, "thunderbolt-symbolic"},
    {symbol::checkmarkCircleFill, "emblem-ok-symbolic"},
}};

// Symbols the level indicator draws too.
constexpr std::array<std::string_view, 3> kIndicatorDrawings{
    symbol::sunMaxFill, symbol::speakerWave2Fill, symbol::speakerSlashFill};

}  // namespace

std::string fallbackDrawingPath(std::string_view symbolName) {
  for (std::string_view name : kIndicatorDrawings) {
    if (name == symbolName) return ":/hud/symbols/" + std::string(symbolName) + ".svg";
  }
  return ":/quorrel/ui/icons/" + std::string(symbolName) + ".svg";
}

std::string_view themeIconName(std::string_view symbolName) {
  for (const auto& [name, themeName] : kThemeNames) {
    if (name == symbolName) return themeName;
  }
  return {};
}

}  // namespace quorrel::ui
