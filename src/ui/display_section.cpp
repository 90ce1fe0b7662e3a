#include "ui/display_section.h"

#include <cmath>

#include "display/ddc_levels.h"
#include "display/display_controller.h"
#include "display/mode_label.h"
#include "services/app_language.h"
#include "ui/percent_text.h"
#include "ui/symbols.h"

namespace quorrel::ui {

namespace {

// With the combined range, a DDC/CI display below the hand-over is being dimmed.
BrightnessMode activeMode(const ManagedDisplay& display) {
  if (display.mode == BrightnessMode::hardwareDDC && isInDimmedPart(display.brightness, display.ddcCombinedRange)) {
    return BrightnessMode::smoothGamma;
  }
  return display.mode;
}

Color badgeColor(const ManagedDisplay& display) {
  if (activeMode(display) == BrightnessMode::hardwareDDC) return {ColorRole::green};
  if (display.isBuiltIn) return {ColorRole::secondary};
  return {ColorRole::cyan};
}

std::optional<std::string> accessLine(DdcAccessProblem problem, const AppLanguage& language) {
  switch (problem) {
    case DdcAccessProblem::none:
      return std::nullopt;
    case DdcAccessProblem::driverMissing:
      return language.text("For hardware brightness: sudo modprobe i2c-dev",
                           "F\u00FCr Hardware-Helligkeit: sudo modprobe i2c-dev");
    case DdcAccessProblem::permissionDenied:
      return language.text("For hardware brightness: join the i2c group (README)",
                           "F\u00FCr Hardware-Helligkeit: Gruppe i2c beitreten (README)");
  }
  return std::nullopt;
}

std::vector<PresetButton> presetButtons(double brightness) {
  std::vector<PresetButton> buttons;
  for (double level : kPresetLevels) {
    PresetButton button;
    button.level = level;
    // The label truncates, so 25%, 50%, 75% and 100%.
    button.label = std::to_string(static_cast<long long>(level * 100.0)) + "%";
    button.isSelected = std::fabs(brightness - level) < kPresetTolerance;
    button.text = button.isSelected ? Color{ColorRole::white} : Color{ColorRole::primary, 0.8};
    button.background =
        button.isSelected ? Color{ColorRole::blue} : Color{ColorRole::primary, 0.06};
    buttons.push_back(std::move(button));
  }
  return buttons;
}

DisplayCard makeCard(const ManagedDisplay& display, bool allowUltraDim,
                     const AppLanguage& language) {
  DisplayCard card;
  card.id = display.id;
  card.name = display.name;
  card.subtitle = display.subtitle;
  card.icon = display.isBuiltIn ? symbol::laptopComputer : symbol::display;
  card.iconColor = display.isBuiltIn ? Color{ColorRole::secondary} : Color{ColorRole::blue};
  card.badge = display.dimmingRefused ? dimmingRefusedLabel(language) : modeLabel(activeMode(display), language);
  card.badgeColor = display.dimmingRefused ? Color{ColorRole::red} : badgeColor(display);
  if (!display.isBuiltIn) {
    card.sliderMinimum = allowUltraDim ? kExternalSliderFloorUltraDim : kExternalSliderFloorNormal;
  }
  card.sliderValue = display.brightness;
  card.sliderTint = display.isBuiltIn ? Color{ColorRole::primary} : Color{ColorRole::amber};
  card.percent = percentText(display.brightness);
  if (!display.isBuiltIn) card.presets = presetButtons(display.brightness);
  if (display.mode == BrightnessMode::hardwareDDC) {
    card.combinedRange =
        CombinedRangeSwitch{language.text("Hardware, then dimming", "Hardware, dann Dimmen"), display.ddcCombinedRange};
  }
  if (display.dimmingRefused) {
    card.accessLine = dimmingRefusedReason(display.name, language.isEnglish());
  } else if (display.ddcNotAnswering) {
    card.accessLine = language.text("Monitor not answering", "Monitor antwortet nicht");
  } else {
    card.accessLine = accessLine(display.ddcAccess, language);
  }
  return card;
}

}  // namespace

DisplaySection makeDisplaySection(const DisplayController& displays, const AppLanguage& language) {
  DisplaySection section;
  section.title = language.text("Brightness", "Helligkeit");
  section.rescanTooltip = language.text("Rescan displays", "Monitore neu erkennen");
  if (displays.displays().empty()) {
    section.emptyText = language.text("No displays detected.", "Kein Monitor erkannt.");
  }
  for (const ManagedDisplay& display : displays.displays()) {
    section.cards.push_back(makeCard(display, displays.allowUltraDim(), language));
  }
  return section;
}

}  // namespace quorrel::ui
