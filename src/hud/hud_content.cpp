#include "hud/hud_content.h"

#include <algorithm>

#include "base/format.h"

namespace quorrel {

namespace {

constexpr double kBrightnessHighFrom = 0.35;
constexpr double kVolumeMediumFrom = 0.35;
constexpr double kVolumeHighFrom = 0.72;
constexpr double kBoostAbove = 1.01;
// A segment lights only when the level is clearly past its start.
constexpr double kSegmentMargin = 0.01;
// Segments 12 … 15 turn cyan in the boost range.
constexpr int kFirstBoostSegment = 12;

constexpr RGBAColor kSymbolColor = palette::white.withAlpha(0.95);
constexpr RGBAColor kSubtitleColor = palette::white.withAlpha(0.82);
constexpr RGBAColor kValueTextColor = palette::white.withAlpha(0.62);
constexpr RGBAColor kLitSegmentColor = palette::white.withAlpha(0.95);
constexpr RGBAColor kUnlitSegmentColor = palette::white.withAlpha(0.18);

}  // namespace

std::string hudSymbolName(HUDKind kind, double value) {
  switch (kind) {
    case HUDKind::brightness:
      return value < kBrightnessHighFrom ? "sun.min.fill" : "sun.max.fill";
    case HUDKind::volume:
      if (value <= kMutedSpeakerVolume) return "speaker.slash.fill";
      if (value < kVolumeMediumFrom) return "speaker.wave.1.fill";
      if (value < kVolumeHighFrom) return "speaker.wave.2.fill";
      return "speaker.wave.3.fill";
    case HUDKind::mute:
      break;
  }
  return "speaker.slash.fill";
}

std::string hudValueText(HUDKind kind, double value, bool isEnglish) {
  if (kind == HUDKind::mute) return isEnglish ? "Muted" : "Stumm";
  return std::to_string(roundHalfAwayFromZero(value * 100)) + " %";
}

bool isHUDBoost(HUDKind kind, double value) { return kind == HUDKind::volume && value > kBoostAbove; }

bool isHUDSegmentLit(HUDKind kind, double value, int index) {
  if (kind == HUDKind::mute) return false;
  const double level = std::clamp(value, 0.0, 1.0);
  return level > static_cast<double>(index) / kHUDSegmentCount + kSegmentMargin;
}

HUDContent makeHUDContent(HUDKind kind, double value, const std::string& subtitle, bool isEnglish) {
  const bool boost = isHUDBoost(kind, value);
  HUDContent content;
  content.kind = kind;
  content.value = value;
  content.symbolName = hudSymbolName(kind, value);
  content.symbolColor = boost ? palette::cyan : kSymbolColor;
  content.subtitle = subtitle;
  content.subtitleColor = kSubtitleColor;
  content.valueText = hudValueText(kind, value, isEnglish);
  content.valueTextColor = boost ? palette::cyan : kValueTextColor;
  const double level = std::clamp(value, 0.0, 1.0);
  for (int i = 0; i < kHUDSegmentCount; ++i) {
    HUDSegment& segment = content.segments[static_cast<std::size_t>(i)];
    segment.isLit = isHUDSegmentLit(kind, value, i);
    segment.trackColor = kUnlitSegmentColor;
    if (!segment.isLit) {
      segment.color = kUnlitSegmentColor;
    } else {
      segment.color = boost && i >= kFirstBoostSegment ? palette::cyan : kLitSegmentColor;
      segment.fill = std::clamp(level * kHUDSegmentCount - i, 0.0, 1.0);
    }
  }
  return content;
}

}  // namespace quorrel
