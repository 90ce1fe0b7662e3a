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

}  // namespace quorrel
