#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/dispatch.h"
#include "base/sequence_check.h"

namespace quorrel {

class VirtualScheduler;

// Virtual time for tests: every queue's tasks run on the calling (test) thread, in the order of
// their due time and then of posting, only inside `runUntilIdle` and `advance`. The clock moves
// only through `advance`. Not thread-safe: post only from the test thread (or from tasks).
class VirtualDispatcher : public Dispatcher {
 public:
  VirtualDispatcher();
  ~VirtualDispatcher() override;

  Queue& main() override;
  Queue& serialBackground() override;
  std::shared_ptr<Queue> makeSerialQueue(const std::string& label) override;
  std::shared_ptr<Semaphore> makeSemaphore() override;
  double now() const override;

  // Runs every task that is due now, including tasks those tasks post for now.
  void runUntilIdle();
  // Runs the tasks due now one at a time until `condition` holds (checked before each); false
  // when none is left and it does not hold. For catching a state that later tasks leave.
  bool runUntil(const std::function<bool()>& condition);
  // Moves the clock forward by `duration`, running each task when its due time is reached.
  void advance(Duration duration);
  // The same in seconds.
  void advance(double seconds) { advance(Duration(seconds)); }
  // Number of tasks waiting (cancelled ones included until their time comes).
  std::size_t pendingCount() const;

 private:
  std::shared_ptr<VirtualScheduler> scheduler_;
  std::shared_ptr<Queue> main_;
  std::shared_ptr<Queue> serialBackground_;
  MainQueueInstallation mainInstallation_;
};

}  // namespace quorrel
