#include "ui/symbols.h"

#include "hud/symbol_stand_ins.h"

namespace quorrel::ui {

std::string fallbackDrawingPath(std::string_view symbolName) {
  if (std::string path = indicatorDrawingPath(symbolName); !path.empty()) return path;
  return ":/quorrel/ui/icons/" + std::string(symbolName) + ".svg";
}

}  // namespace quorrel::ui
