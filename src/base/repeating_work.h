#pragma once

#include <functional>
#include <memory>

#include "base/dispatch.h"

namespace quorrel {

// A task that a serial queue runs every `intervalSeconds` for as long as the task asks for
// more (it returns true), and at once after `runSoon`. Between runs nothing is scheduled but
// the next due time, so an idle queue thread wakes once per interval at most, and not at all
// once the task has said it is done until `schedule` or `runSoon` starts it again. The
// destructor cancels what is scheduled and waits for a run in progress. Any thread; the task
// must not call back into this object.
class RepeatingWork {
 public:
  RepeatingWork(std::shared_ptr<Queue> queue, double intervalSeconds, std::function<bool()> task);
  ~RepeatingWork();
  RepeatingWork(const RepeatingWork&) = delete;
  RepeatingWork& operator=(const RepeatingWork&) = delete;

  // Runs the task one interval from now unless a run is already scheduled.
  void schedule();
  // Runs the task as soon as the queue can, in place of the run scheduled.
  void runSoon();

 private:
  struct State;
  std::shared_ptr<Queue> queue_;
  std::shared_ptr<State> state_;
};

}  // namespace quorrel
