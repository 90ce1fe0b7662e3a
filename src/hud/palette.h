#pragma once

namespace quorrel {

// An sRGB colour with opacity, components 0 … 1.
struct RGBAColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  constexpr RGBAColor withAlpha(double opacity) const { return {red, green, blue, opacity}; }
  bool operator==(const RGBAColor&) const = default;
};

// The program's five colours, shared by the popover and the level indicator.
namespace palette {
inline constexpr RGBAColor blue{0.00, 0.56, 0.90};
inline constexpr RGBAColor cyan{0.00, 0.78, 0.96};
inline constexpr RGBAColor amber{1.00, 0.68, 0.14};
inline constexpr RGBAColor green{0.16, 0.80, 0.44};
inline constexpr RGBAColor red{0.95, 0.26, 0.37};
inline constexpr RGBAColor white{1.0, 1.0, 1.0};
}  // namespace palette

}  // namespace quorrel
