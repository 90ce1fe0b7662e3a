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
  if (english) return "Another program controls the colours of " + displayName + " \u2014 a night-light tool?";
  return "Ein anderes Programm steuert die Farben von " + displayName + " \u2013 ein Nachtlicht-Programm?";
}

}  // namespace quorrel
