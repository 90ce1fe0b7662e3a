#pragma once

#include <string>

namespace quorrel::ui {

// A level (1.0 = 100 %) as a whole percentage with halves rounded away from zero, followed by
// "%" without a blank: 0.755 -> "76%".
std::string percentText(double level);

}  // namespace quorrel::ui
