#include "display/mode_label.h"

#include "services/app_language.h"

namespace quorrel {

std::string modeLabel(BrightnessMode mode, const AppLanguage& language) {
  switch (mode) {
    case BrightnessMode::nativeBuiltIn:
      return language.text("Built-in", "Integriert");
    case BrightnessMode::hardwareDDC:
      return "Hardware DDC/CI";
    case BrightnessMode::smoothGamma:
      return "Smooth Gamma";
  }
  return {};
}

std::string dimmingRefusedLabel(const AppLanguage& language) {
  return language.text("Not Dimming", "Dimmt nicht");
}

std::string dimmingRefusedReason(const std::string& displayName, bool english) {
  // The other program is most likely a night light, which this program's own can replace.
  if (english) {
    return "Another program controls the colours of " + displayName + " \u2014 a night-light tool?" +
           " Quorrel\u2019s own night light can take its place: the Night Light row, or quorrel night-light on.";
  }
  return "Ein anderes Programm steuert die Farben von " + displayName + " \u2013 ein Nachtlicht-Programm?" +
         " Das Nachtlicht von Quorrel kann es ersetzen: die Zeile \u201eNachtlicht\u201c oder quorrel night-light on.";
}

}  // namespace quorrel
