#pragma once

#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "base/dispatch.h"
#include "base/sequence_check.h"

namespace quorrel {

// A serial queue whose tasks run on whichever thread calls `run`, until `stop`.
class RunLoopQueue : public Queue {
 public:
  explicit RunLoopQueue(std::string label);
  ~RunLoopQueue() override;

  void post(Task task) override;
  WorkItem postAfter(Duration delay, Task task) override;
  const std::string& label() const override { return label_; }
  bool isCurrent() const override;

  // Runs tasks until `stop`; tasks still queued when it stops are dropped.
  void run();
  // Any thread.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point due;
    std::uint64_t sequence;
    Task task;
    std::shared_ptr<std::atomic<bool>> cancelled;
    bool operator>(const Entry& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };

  void enqueue(Clock::time_point due, Task task, std::shared_ptr<std::atomic<bool>> cancelled);

  const std::string label_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> entries_;
  std::uint64_t nextSequence_ = 0;
  bool stopped_ = false;
  std::atomic<std::thread::id> runner_{};
};

// A serial queue with a thread of its own. It may be destroyed by one of its own tasks (the task
// that releases the queue's last owner): the thread then finishes that task and ends by itself.
class ThreadQueue : public Queue {
 public:
  explicit ThreadQueue(std::string label);
  ~ThreadQueue() override;

  void post(Task task) override { loop_->post(std::move(task)); }
  WorkItem postAfter(Duration delay, Task task) override { return loop_->postAfter(delay, std::move(task)); }
  const std::string& label() const override { return loop_->label(); }
  bool isCurrent() const override { return loop_->isCurrent(); }

 private:
  // Shared with the thread, so that the loop outlives a destruction from inside one of its tasks.
  std::shared_ptr<RunLoopQueue> loop_;
  std::thread thread_;
};

class ThreadSemaphore : public Semaphore {
 public:
  void signal() override;
  bool wait(Duration timeout) override;

 private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool isSignalled_ = false;
};

// Real threads: the main queue is supplied by the host (the Qt event loop in the app, a
// RunLoopQueue elsewhere); serial queues and the global queue get threads of their own.
class ThreadDispatcher : public Dispatcher {
 public:
  explicit ThreadDispatcher(Queue& mainQueue);

  Queue& main() override { return main_; }
  Queue& serialBackground() override { return serialBackground_; }
  std::shared_ptr<Queue> makeSerialQueue(const std::string& label) override;
  std::shared_ptr<Semaphore> makeSemaphore() override;
  double now() const override;

 private:
  Queue& main_;
  MainQueueInstallation mainInstallation_{main_};
  ThreadQueue serialBackground_{"com.tovarek.quorrel.background"};
};

}  // namespace quorrel
