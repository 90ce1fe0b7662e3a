#include "base/repeating_work.h"

#include <mutex>

namespace quorrel {

struct RepeatingWork::State : std::enable_shared_from_this<State> {
  // Owned by the RepeatingWork, which outlives every post: a run posts only while it holds
  // `running`, for which the destructor waits. The state itself may be released last by a run
  // on the queue's own thread, so it must not own the queue.
  Queue* queue = nullptr;
  double intervalSeconds = 0;
  std::function<bool()> task;

  // Held while the task runs, so that the destructor waits for it.
  std::mutex running;
  bool alive = true;

  // Guards the scheduled run.
  std::mutex scheduling;
  WorkItem scheduled;

  // Replaces the scheduled run by one `delaySeconds` from now. The caller holds `scheduling`.
  // The flag, not the queue's handle, marks a replaced run: a plain post has no handle.
  void post(double delaySeconds) {
    scheduled.cancel();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    Task tick = [weak = weak_from_this(), cancelled] {
      if (auto self = weak.lock()) self->run(cancelled);
    };
    if (delaySeconds > 0) {
      queue->postAfter(Duration(delaySeconds), std::move(tick));
    } else {
      queue->post(std::move(tick));
    }
    scheduled = WorkItem(std::move(cancelled));
  }

  void run(const std::shared_ptr<std::atomic<bool>>& cancelled) {
    std::lock_guard runLock(running);
    if (!alive || cancelled->load()) return;
    {
      std::lock_guard lock(scheduling);
      scheduled = WorkItem();
    }
    const bool more = task();
    std::lock_guard lock(scheduling);
    if (more && scheduled.isEmpty()) post(intervalSeconds);
  }
};

RepeatingWork::RepeatingWork(std::shared_ptr<Queue> queue, double intervalSeconds, std::function<bool()> task)
    : queue_(std::move(queue)), state_(std::make_shared<State>()) {
  state_->queue = queue_.get();
  state_->intervalSeconds = intervalSeconds;
  state_->task = std::move(task);
}

RepeatingWork::~RepeatingWork() {
  {
    std::lock_guard lock(state_->scheduling);
    state_->scheduled.cancel();
  }
  std::lock_guard runLock(state_->running);
  state_->alive = false;
}

void RepeatingWork::schedule() {
  std::lock_guard lock(state_->scheduling);
  if (state_->scheduled.isEmpty()) state_->post(state_->intervalSeconds);
}

void RepeatingWork::runSoon() {
  std::lock_guard lock(state_->scheduling);
  state_->post(0);
}

}  // namespace quorrel
