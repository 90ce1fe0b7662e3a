#pragma once

#include <string>

#include "display/brightness_mode.h"

namespace quorrel {

class AppLanguage;

// The short label of a brightness back-end in the current interface language.
std::string modeLabel(BrightnessMode mode, const AppLanguage& language);

// The short label of a display whose dimmed table the system refused, in place of its back-end's.
std::string dimmingRefusedLabel(const AppLanguage& language);
// Why the display named so cannot be dimmed now, and which setting of this program replaces the
// other program, without a final newline, in English or German.
std::string dimmingRefusedReason(const std::string& displayName, bool english);

}  // namespace quorrel
