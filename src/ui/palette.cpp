#include "ui/palette.h"

namespace quorrel::ui {

namespace {

RGBAColor roleColor(ColorRole role, const LabelColors& labels) {
  switch (role) {
    case ColorRole::blue:
      return palette::blue;
    case ColorRole::cyan:
      return palette::cyan;
    case ColorRole::amber:
      return palette::amber;
    case ColorRole::green:
      return palette::green;
    case ColorRole::red:
      return palette::red;
    case ColorRole::white:
      return palette::white;
    case ColorRole::primary:
      return labels.primary;
    case ColorRole::secondary:
      return labels.secondary;
  }
  return labels.primary;
}

}  // namespace

RGBAColor resolve(Color color, const LabelColors& labels) {
  RGBAColor base = roleColor(color.role, labels);
  base.alpha *= color.opacity;
  return base;
}

}  // namespace quorrel::ui
