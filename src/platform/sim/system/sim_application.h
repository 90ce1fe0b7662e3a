#pragma once

#include "platform/application.h"

namespace quorrel::sim {

// Records quit requests.
class SimApplication : public platform::Application {
 public:
  void terminate() override { ++terminateCount_; }
  int terminateCount() const { return terminateCount_; }

 private:
  int terminateCount_ = 0;
};

}  // namespace quorrel::sim
