#pragma once

#include <string>

#include "display/brightness_mode.h"

namespace quorrel {

class AppLanguage;

// The short label of a brightness back-end in the current interface language.
std::string modeLabel(BrightnessMode mode, const AppLanguage& language);

}  // namespace quorrel
