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

// The system's colours of the current appearance: the label colours and the window's.
struct LabelColors {
  RGBAColor primary;
  RGBAColor secondary;
  RGBAColor window{1, 1, 1};
};

// Small text needs this contrast against what it is drawn on; the palette keeps a little more,
// which antialiased glyphs lose at their edges.
inline constexpr double kReadableContrast = 4.5;
inline constexpr double kPaletteContrast = 4.9;
// The cards lay the primary label colour over the window at this opacity, and a badge lays its
// own colour over the card at this one.
inline constexpr double kCardFillOpacity = 0.045;
inline constexpr double kBadgeFillOpacity = 0.14;

// The concrete colour of `color`; the opacity multiplies the role's own alpha. The palette's
// colours keep their hue but take the lightness that makes them readable in this appearance:
// darker on a light window, lighter on a dark one; blue, the fill behind white text, dark
// enough for it in both. The secondary label colour is raised to readable opacity.
RGBAColor resolve(Color color, const LabelColors& labels);

// A colour that fills a shape without text on it (a slider's track): the palette's own, which
// needs no contrast of text.
RGBAColor resolveFill(Color color, const LabelColors& labels);

// The contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const RGBAColor& a, const RGBAColor& b);

}  // namespace quorrel::ui
