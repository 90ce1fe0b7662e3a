#pragma once

#include <vector>

#include "interfaces/level_indicator.h"

namespace quorrel::test_support {

// Records every indicator call for assertions.
class RecordingLevelIndicator : public LevelIndicator {
 public:
  struct Call {
    HUDKind kind;
    std::string subtitle;
    std::optional<std::uint32_t> display;
    double value;
  };

  void show(HUDKind kind, const std::string& subtitle, std::optional<std::uint32_t> display,
            double value) override {
    calls.push_back(Call{kind, subtitle, display, value});
  }

  std::vector<Call> calls;
};

}  // namespace quorrel::test_support
