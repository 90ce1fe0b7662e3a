#include "ui/percent_text.h"

#include "base/format.h"

namespace quorrel::ui {

std::string percentText(double level) {
  return std::to_string(roundHalfAwayFromZero(level * 100.0)) + "%";
}

}  // namespace quorrel::ui
