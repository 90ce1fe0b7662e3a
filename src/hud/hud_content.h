#pragma once

#include <array>
#include <string>

#include "hud/palette.h"
#include "interfaces/level_indicator.h"

namespace quorrel {

inline constexpr int kHUDSegmentCount = 16;
// At or below this volume a speaker symbol shows the muted speaker, on the indicator and on the
// popover's mute button alike.
inline constexpr double kMutedSpeakerVolume = 0.01;

struct HUDSegment {
  bool isLit = false;
  RGBAColor color;
  // How much of a lit segment, from its left, the level covers (0 … 1), so that a fine step
  // moves the bar too; the rest shows `trackColor`.
  double fill = 0;
  RGBAColor trackColor;
  bool operator==(const HUDSegment&) const = default;
};

// Everything the indicator shows, decided from kind, value and caption; the window only draws it.
struct HUDContent {
  HUDKind kind = HUDKind::brightness;
  double value = 0;
  // A system symbol name such as "sun.max.fill".
  std::string symbolName;
  RGBAColor symbolColor;
  std::string subtitle;
  RGBAColor subtitleColor;
  std::string valueText;
  RGBAColor valueTextColor;
  std::array<HUDSegment, kHUDSegmentCount> segments;
  bool operator==(const HUDContent&) const = default;
};

// The symbol for a kind at a level.
std::string hudSymbolName(HUDKind kind, double value);
// "Muted"/"Stumm" for mute, else the rounded percentage with " %".
std::string hudValueText(HUDKind kind, double value, bool isEnglish);
// Volume above 100 %, shown in cyan.
bool isHUDBoost(HUDKind kind, double value);
// Whether segment `index` (0 … 15) is lit.
bool isHUDSegmentLit(HUDKind kind, double value, int index);

HUDContent makeHUDContent(HUDKind kind, double value, const std::string& subtitle, bool isEnglish);

}  // namespace quorrel
