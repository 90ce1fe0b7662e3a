#include "hud/symbol_stand_ins.h"

#include <array>

namespace quorrel {

namespace {

constexpr std::size_t kMostThemeNames = 4;

struct StandIn {
  std::string_view symbol;
  std::array<std::string_view, kMostThemeNames> themeNames;  // best first, unused ones empty
  bool indicatorDrawing = false;
};

// Symbolic icons of the freedesktop icon naming rules (and its common extensions).
constexpr std::array<StandIn, 16> kStandIns{{
    {"sun.max.fill",
     {"display-brightness-high-symbolic", "display-brightness-symbolic", "weather-clear-symbolic",
      "weather-clear"},
     true},
    {"sun.min.fill", {"display-brightness-low-symbolic"}, true},
    {"sun.min", {"display-brightness-low-symbolic"}},
    {"speaker.slash.fill", {"audio-volume-muted-symbolic"}, true},
    {"speaker.wave.1.fill", {"audio-volume-low-symbolic"}, true},
    {"speaker.wave.2.fill", {"audio-volume-medium-symbolic"}, true},
    {"speaker.wave.3.fill", {"audio-volume-high-symbolic"}, true},
    {"arrow.clockwise", {"view-refresh-symbolic"}},
    {"arrow.down.circle.fill", {"software-update-available-symbolic"}},
    {"keyboard.badge.ellipsis", {"input-keyboard-symbolic"}},
    {"power", {"system-shutdown-symbolic"}},
    {"laptopcomputer", {"computer-laptop-symbolic"}},
    {"display", {"video-display-symbolic"}},
    {"waveform", {"audio-x-generic-symbolic"}},
    {"bolt.fill", {"thunderbolt-symbolic"}},
    {"checkmark.circle.fill", {"emblem-ok-symbolic"}},
}};

const StandIn* find(std::string_view symbolName) {
  for (const StandIn& standIn : kStandIns) {
    if (standIn.symbol == symbolName) return &standIn;
  }
  return nullptr;
}

}  // namespace

std::span<const std::string_view> themeIconNames(std::string_view symbolName) {
  const StandIn* standIn = find(symbolName);
  if (!standIn) return {};
  std::size_t count = 0;
  while (count < kMostThemeNames && !standIn->themeNames[count].empty()) ++count;
  return {standIn->themeNames.data(), count};
}

std::string indicatorDrawingPath(std::string_view symbolName) {
  const StandIn* standIn = find(symbolName);
  if (!standIn || !standIn->indicatorDrawing) return {};
  return ":/hud/symbols/" + std::string(symbolName) + ".svg";
}

}  // namespace quorrel
