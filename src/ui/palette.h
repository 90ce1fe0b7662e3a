#pragma once

#include "hud/palette.h"

namespace quorrel::ui {

// Where a colour comes from: a palette colour, or one of the system's adaptive label colours,
// which follow light and dark mode.
enum class ColorRole { blue, cyan, amber, green, red, white, primary, secondary };

// A colour as the views name it: a role and an opacity.
struct Color {
  ColorRole role = ColorRole::primary;
  double opacity = 1.0;
  bool operator==(const Color&) const = default;
};

// The system's label colours of the current appearance.
struct LabelColors {
  RGBAColor primary;
  RGBAColor secondary;
};

// The concrete colour of `color`; the opacity multiplies the role's own alpha.
RGBAColor resolve(Color color, const LabelColors& labels);

}  // namespace quorrel::ui
