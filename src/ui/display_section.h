#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/palette.h"

namespace quorrel {
class AppLanguage;
class DisplayController;
}  // namespace quorrel

namespace quorrel::ui {

// The preset levels of an external display, in the order their buttons stand.
inline constexpr std::array<double, 4> kPresetLevels{0.25, 0.5, 0.75, 1.0};
// A preset is selected while the display's level lies closer to it than this.
inline constexpr double kPresetTolerance = 0.03;
// The lower end of an external display's slider with and without night dimming.
inline constexpr double kExternalSliderFloorUltraDim = 0.05;
inline constexpr double kExternalSliderFloorNormal = 0.15;

struct PresetButton {
  double level = 0;
  std::string label;
  bool isSelected = false;
  Color text;
  Color background;
  bool operator==(const PresetButton&) const = default;
};

// The switch of a DDC/CI display between its backlight alone and "Hardware, then dimming".
struct CombinedRangeSwitch {
  std::string label;
  bool isOn = false;
  bool operator==(const CombinedRangeSwitch&) const = default;
};

// One display's card.
struct DisplayCard {
  std::uint32_t id = 0;
  std::string name;
  std::string subtitle;
  const char* icon = nullptr;
  Color iconColor;
  // The back-end now at work: with the combined range, the part of the range the level lies in.
  std::string badge;
  // The badge text's colour; its capsule is the same colour at 14 %.
  Color badgeColor;
  double sliderMinimum = 0;
  double sliderMaximum = 1;
  double sliderValue = 0;
  Color sliderTint;
  std::string percent;
  // Empty for a built-in display.
  std::vector<PresetButton> presets;
  // Present for a DDC/CI display.
  std::optional<CombinedRangeSwitch> combinedRange;
  // One line on the DDC/CI channel: how to allow hardware brightness where it is closed, or that
  // the monitor is not answering; for a display the system refuses to dim, why.
  std::optional<std::string> accessLine;
};

// The brightness panel: a header with the rescan button, then a card per display or the
// empty-state text.
struct DisplaySection {
  std::string title;
  std::string rescanTooltip;
  // Present exactly while there is no display.
  std::optional<std::string> emptyText;
  std::vector<DisplayCard> cards;
};

DisplaySection makeDisplaySection(const DisplayController& displays, const AppLanguage& language);

}  // namespace quorrel::ui
