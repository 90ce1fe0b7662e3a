#include "ui/palette.h"

namespace quorrel::ui {

namespace {

Rgba roleColor(ColorRole role, const LabelColors& labels) {
  switch (role) {
    case ColorRole::blue:
      return {kBlue};
    case ColorRole::cyan:
      return {kCyan};
    case ColorRole::amber:
      return {kAmber};
    case ColorRole::green:
      return {kGreen};
    case ColorRole::red:
      return {kRed};
    case ColorRole::white:
      return {kWhite};
    case ColorRole::primary:
      return labels.primary;
    case ColorRole::secondary:
      return labels.secondary;
  }
  return labels.primary;
}

}  // namespace

Rgba resolve(Color color, const LabelColors& labels) {
  Rgba base = roleColor(color.role, labels);
  base.alpha *= color.opacity;
  return base;
}

}  // namespace quorrel::ui
