#pragma once

namespace quorrel::ui {

// An sRGB colour with components in 0...1.
struct Rgb {
  double red = 0;
  double green = 0;
  double blue = 0;
  bool operator==(const Rgb&) const = default;
};

// The program's five palette colours, shared by the popover and the level indicator.
inline constexpr Rgb kBlue{0.00, 0.56, 0.90};
inline constexpr Rgb kCyan{0.00, 0.78, 0.96};
inline constexpr Rgb kAmber{1.00, 0.68, 0.14};
inline constexpr Rgb kGreen{0.16, 0.80, 0.44};
inline constexpr Rgb kRed{0.95, 0.26, 0.37};
inline constexpr Rgb kWhite{1.0, 1.0, 1.0};

// Where a colour comes from: a palette colour, or one of the system's adaptive label colours,
// which follow light and dark mode.
enum class ColorRole { blue, cyan, amber, green, red, white, primary, secondary };

// A colour as the views name it: a role and an opacity.
struct Color {
  ColorRole role = ColorRole::primary;
  double opacity = 1.0;
  bool operator==(const Color&) const = default;
};

// An sRGB colour with its alpha.
struct Rgba {
  Rgb rgb;
  double alpha = 1.0;
  bool operator==(const Rgba&) const = default;
};

// The system's label colours of the current appearance.
struct LabelColors {
  Rgba primary;
  Rgba secondary;
};

// The concrete colour of `color`; the opacity multiplies the role's own alpha.
Rgba resolve(Color color, const LabelColors& labels);

}  // namespace quorrel::ui
