#include "base/thread_dispatch.h"

#include <chrono>

namespace quorrel {

namespace {

std::chrono::steady_clock::duration clockDuration(Duration delay) {
  if (!(delay.count() > 0)) return {};
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
}

}  // namespace

RunLoopQueue::RunLoopQueue(std::string label) : label_(std::move(label)) {}

RunLoopQueue::~RunLoopQueue() = default;

void RunLoopQueue::post(Task task) { enqueue(Clock::now(), std::move(task), nullptr); }

WorkItem RunLoopQueue::postAfter(Duration delay, Task task) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  enqueue(Clock::now() + clockDuration(delay), std::move(task), cancelled);
  return WorkItem(cancelled);
}

void RunLoopQueue::enqueue(Clock::time_point due, Task task,
                           std::shared_ptr<std::atomic<bool>> cancelled) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    entries_.push(Entry{due, nextSequence_++, std::move(task), std::move(cancelled)});
  }
  wake_.notify_all();
}

bool RunLoopQueue::isCurrent() const { return runner_.load() == std::this_thread::get_id(); }

void RunLoopQueue::run() {
  runner_.store(std::this_thread::get_id());
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (entries_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto due = entries_.top().due;
    if (due > Clock::now()) {
      wake_.wait_until(lock, due);
      continue;
    }
    Entry entry = std::move(const_cast<Entry&>(entries_.top()));
    entries_.pop();
    lock.unlock();
    if (!entry.cancelled || !entry.cancelled->load()) entry.task();
    entry.task = nullptr;  // Release captures outside the lock.
    lock.lock();
  }
  runner_.store(std::thread::id{});
}

void RunLoopQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

ThreadQueue::ThreadQueue(std::string label) : loop_(std::make_shared<RunLoopQueue>(std::move(label))) {
  thread_ = std::thread([loop = loop_] { loop->run(); });
}

ThreadQueue::~ThreadQueue() {
  loop_->stop();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void ThreadSemaphore::signal() {
  // Notify under the lock: a waiter that wakes may destroy the semaphore at once, so nothing
  // may touch it after the lock is released.
  std::lock_guard lock(mutex_);
  isSignalled_ = true;
  signalled_.notify_all();
}

bool ThreadSemaphore::wait(Duration timeout) {
  std::unique_lock lock(mutex_);
  return signalled_.wait_for(lock, clockDuration(timeout), [this] { return isSignalled_; });
}

ThreadDispatcher::ThreadDispatcher(Queue& mainQueue) : main_(mainQueue) {}

std::shared_ptr<Queue> ThreadDispatcher::makeSerialQueue(const std::string& label) {
  return std::make_shared<ThreadQueue>(label);
}

std::shared_ptr<Semaphore> ThreadDispatcher::makeSemaphore() {
  return std::make_shared<ThreadSemaphore>();
}

double ThreadDispatcher::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace quorrel
