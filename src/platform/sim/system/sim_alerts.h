#pragma once

#include <vector>

#include "platform/alerts.h"

namespace quorrel::sim {

// Modal alerts answered by scripted choices (button indexes, first = 0); without a scripted
// choice the last button is chosen.
class SimAlerts : public platform::Alerts {
 public:
  int runModal(const platform::Alert& alert) override;

  void chooseNext(int buttonIndex) { choices_.push_back(buttonIndex); }
  const std::vector<platform::Alert>& shown() const { return shown_; }

 private:
  std::vector<int> choices_;
  std::vector<platform::Alert> shown_;
};

}  // namespace quorrel::sim
