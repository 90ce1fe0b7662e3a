#pragma once

#include <QPalette>

namespace quorrel::ui {

// The dark palette of the popover and the simulator, for a desktop that prefers dark.
QPalette darkPalette();

}  // namespace quorrel::ui
