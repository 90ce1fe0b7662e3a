#include "ui/palette.h"

#include <algorithm>
#include <cmath>

namespace quorrel::ui {

namespace {

// Each adjustment moves in steps of this size until the colour is readable.
constexpr double kAdjustmentStep = 0.01;

double linearChannel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double relativeLuminance(const RGBAColor& c) {
  return 0.2126 * linearChannel(c.red) + 0.7152 * linearChannel(c.green) + 0.0722 * linearChannel(c.blue);
}

// `top` at its alpha over the opaque `bottom`.
RGBAColor over(const RGBAColor& top, const RGBAColor& bottom) {
  const double a = top.alpha;
  return {top.red * a + bottom.red * (1 - a), top.green * a + bottom.green * (1 - a),
          top.blue * a + bottom.blue * (1 - a), 1};
}

RGBAColor scaled(const RGBAColor& c, double factor) {
  return {c.red * factor, c.green * factor, c.blue * factor, c.alpha};
}

RGBAColor towardWhite(const RGBAColor& c, double amount) {
  return {c.red + (1 - c.red) * amount, c.green + (1 - c.green) * amount, c.blue + (1 - c.blue) * amount, c.alpha};
}

bool isDark(const LabelColors& labels) { return relativeLuminance(labels.window) < 0.5; }

// The card the texts stand on.
RGBAColor cardSurface(const LabelColors& labels) {
  return over(labels.primary.withAlpha(kCardFillOpacity), over(labels.window, {0, 0, 0, 1}));
}

// Whether text of colour `c` reads on the card and on a badge of its own colour.
bool readsOnCard(const RGBAColor& c, const RGBAColor& card) {
  const RGBAColor text = over(c, card);
  const RGBAColor badge = over(c.withAlpha(kBadgeFillOpacity), card);
  return contrastRatio(text, card) >= kPaletteContrast && contrastRatio(text, badge) >= kPaletteContrast;
}

RGBAColor readableText(const RGBAColor& c, const LabelColors& labels) {
  const RGBAColor card = cardSurface(labels);
  const bool dark = isDark(labels);
  for (double amount = 0; amount <= 1; amount += kAdjustmentStep) {
    const RGBAColor candidate = dark ? towardWhite(c, amount) : scaled(c, 1 - amount);
    if (readsOnCard(candidate, card)) return candidate;
  }
  return dark ? palette::white : RGBAColor{0, 0, 0, c.alpha};
}

// Blue is the fill of the selected preset, the current output and the prominent buttons.
RGBAColor readableFill(const RGBAColor& c) {
  for (double amount = 0; amount <= 1; amount += kAdjustmentStep) {
    const RGBAColor candidate = scaled(c, 1 - amount);
    if (contrastRatio(palette::white, candidate) >= kPaletteContrast) return candidate;
  }
  return {0, 0, 0, c.alpha};
}

// The secondary label at the opacity that reads on the card and on a badge of its own colour.
RGBAColor readableSecondary(const LabelColors& labels) {
  const RGBAColor card = cardSurface(labels);
  RGBAColor candidate = labels.secondary;
  for (double alpha = labels.secondary.alpha; alpha <= 1; alpha += kAdjustmentStep) {
    candidate.alpha = alpha;
    if (readsOnCard(candidate, card)) return candidate;
  }
  candidate.alpha = 1;
  return candidate;
}

RGBAColor roleColor(ColorRole role, const LabelColors& labels) {
  switch (role) {
    case ColorRole::blue:
      return readableFill(palette::blue);
    case ColorRole::cyan:
      return readableText(palette::cyan, labels);
    case ColorRole::amber:
      return readableText(palette::amber, labels);
    case ColorRole::green:
      return readableText(palette::green, labels);
    case ColorRole::red:
      return readableText(palette::red, labels);
    case ColorRole::white:
      return palette::white;
    case ColorRole::primary:
      return labels.primary;
    case ColorRole::secondary:
      return readableSecondary(labels);
  }
  return labels.primary;
}

}  // namespace

double contrastRatio(const RGBAColor& a, const RGBAColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

RGBAColor resolveFill(Color color, const LabelColors& labels) {
  RGBAColor base;
  switch (color.role) {
    case ColorRole::blue:
      base = palette::blue;
      break;
    case ColorRole::cyan:
      base = palette::cyan;
      break;
    case ColorRole::amber:
      base = palette::amber;
      break;
    case ColorRole::green:
      base = palette::green;
      break;
    case ColorRole::red:
      base = palette::red;
      break;
    default:
      return resolve(color, labels);
  }
  base.alpha *= color.opacity;
  return base;
}

RGBAColor resolve(Color color, const LabelColors& labels) {
  RGBAColor base = roleColor(color.role, labels);
  base.alpha *= color.opacity;
  return base;
}

}  // namespace quorrel::ui
