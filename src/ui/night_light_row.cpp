#include "ui/night_light_row.h"

#include <cmath>

#include "display/night_light_controller.h"
#include "services/app_language.h"

namespace quorrel::ui {

namespace {

using Choice = NightLightRow::Choice;
using Mode = NightSchedule::Mode;

Choice choiceOf(Mode mode) {
  switch (mode) {
    case Mode::off:
      return Choice::off;
    case Mode::fixed:
      return Choice::on;
    case Mode::sunsetToSunrise:
    case Mode::fixedTimes:
      break;
  }
  return Choice::scheduled;
}

std::string kelvinText(double kelvin) { return std::to_string(std::lround(kelvin)) + " K"; }

}  // namespace

NightLightRow makeNightLightRow(const NightLightController& nightLight, const AppLanguage& language) {
  NightLightRow row;
  row.title = language.text("Night Light", "Nachtlicht");
  const Choice chosen = choiceOf(nightLight.schedule().mode);
  row.buttons = {NightLightRow::Button{Choice::off, language.text("Off", "Aus"), chosen == Choice::off},
                 NightLightRow::Button{Choice::on, language.text("On", "An"), chosen == Choice::on},
                 NightLightRow::Button{Choice::scheduled, language.text("Scheduled", "Geplant"), chosen == Choice::scheduled}};
  if (chosen == Choice::off) return row;
  if (nightLight.givesWay()) {
    row.detail = language.text("Another program colours the displays; choose On to use this night light instead",
                               "Ein anderes Programm f\u00E4rbt die Displays; \u201EAn\u201C nimmt stattdessen dieses Nachtlicht");
    return row;
  }
  const NightState& state = nightLight.state();
  row.detail = kelvinText(state.kelvin);
  if (chosen == Choice::scheduled && state.nextChange) {
    const std::string at = minuteText(localMinuteOfDay(nightLight.clock(), *state.nextChange));
    row.detail += language.text(" \u00B7 next change ", " \u00B7 n\u00E4chste \u00C4nderung ") + at;
  }
  return row;
}

}  // namespace quorrel::ui
