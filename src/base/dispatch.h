#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quorrel {

using Task = std::function<void()>;

// Delays and timeouts: seconds in floating point, so that every std::chrono duration converts
// to it (std::chrono::milliseconds(600), 1.25s).
using Duration = std::chrono::duration<double>;

// A handle to delayed work. Cancelling before the work starts keeps it from running; cancelling
// afterwards has no effect. An empty handle cancels nothing.
class WorkItem {
 public:
  WorkItem() = default;
  explicit WorkItem(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}

  void cancel() const {
    if (cancelled_) cancelled_->store(true);
  }
  bool isCancelled() const { return cancelled_ && cancelled_->load(); }
  bool isEmpty() const { return !cancelled_; }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

// A serial queue: tasks run one at a time, in the order of their due time and then of posting.
class Queue {
 public:
  virtual ~Queue() = default;

  // Runs the task as soon as possible. Any thread.
  virtual void post(Task task) = 0;
  // Runs the task `delay` from now unless it is cancelled first. Any thread.
  virtual WorkItem postAfter(Duration delay, Task task) = 0;
  // The queue's label, for example "com.tovarek.quorrel.audio-setup".
  virtual const std::string& label() const = 0;
  // True while the calling code runs as a task of this queue.
  virtual bool isCurrent() const = 0;
};

// A one-shot signal with a bounded wait.
class Semaphore {
 public:
  virtual ~Semaphore() = default;
  // Any thread.
  virtual void signal() = 0;
  // Waits until signalled or `timeout` has passed; true when it was signalled.
  virtual bool wait(Duration timeout) = 0;
};

// The execution contexts of the program: the main queue, labelled serial queues, the shared
// background queue, a clock and semaphores. The app runs them on real threads; tests run them
// in virtual time on the test thread, where the test body itself counts as the main thread.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;

  virtual Queue& main() = 0;
  // The shared background queue: one serial thread for short background jobs (display scans,
  // update checks). Its tasks run one after another, so work that takes long or must not wait
  // behind others gets a serial queue of its own.
  virtual Queue& serialBackground() = 0;
  // A new serial queue with its own label; it lives as long as the returned pointer.
  virtual std::shared_ptr<Queue> makeSerialQueue(const std::string& label) = 0;
  virtual std::shared_ptr<Semaphore> makeSemaphore() = 0;
  // Monotonic seconds.
  virtual double now() const = 0;
};

// Wraps `fn` so that it runs with the object only while the object still exists.
template <class T, class Fn>
Task weakly(const std::shared_ptr<T>& object, Fn fn) {
  return [weak = std::weak_ptr<T>(object), fn = std::move(fn)]() mutable {
    if (auto strong = weak.lock()) fn(*strong);
  };
}

}  // namespace quorrel
