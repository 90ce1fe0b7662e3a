#include "base/virtual_dispatch.h"

#include <limits>

namespace quorrel {

// The single timeline shared by all virtual queues.
class VirtualScheduler : public std::enable_shared_from_this<VirtualScheduler> {
 public:
  struct Entry {
    const Queue* queue;
    Task task;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };
  using Key = std::pair<double, std::uint64_t>;

  void schedule(const Queue* queue, double delay, Task task,
                std::shared_ptr<std::atomic<bool>> cancelled) {
    const double due = now_ + (delay > 0 ? delay : 0);
    entries_.emplace(Key{due, sequence_++}, Entry{queue, std::move(task), std::move(cancelled)});
  }

  // Runs the earliest task due no later than `limit` that does not belong to `blocked`.
  bool runOne(double limit, const Queue* blocked) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first.first > limit) return false;
      if (it->second.queue == blocked || isRunning(it->second.queue)) continue;
      Entry entry = std::move(it->second);
      if (it->first.first > now_) now_ = it->first.first;
      entries_.erase(it);
      if (entry.cancelled && entry.cancelled->load()) return true;
      running_.push_back(entry.queue);
      entry.task();
      running_.pop_back();
      return true;
    }
    return false;
  }

  bool isRunning(const Queue* queue) const {
    for (const Queue* q : running_) {
      if (q == queue) return true;
    }
    return false;
  }

  const Queue* current() const { return running_.empty() ? nullptr : running_.back(); }

  double now_ = 0;
  std::uint64_t sequence_ = 0;
  std::map<Key, Entry> entries_;
  std::vector<const Queue*> running_;
};

namespace {

class VirtualQueue : public Queue {
 public:
  // The main queue is also current while no task runs: the test body plays the main thread.
  VirtualQueue(std::weak_ptr<VirtualScheduler> scheduler, std::string label, bool isMain = false)
      : scheduler_(std::move(scheduler)), label_(std::move(label)), isMain_(isMain) {}

  void post(Task task) override {
    if (auto s = scheduler_.lock()) s->schedule(this, 0, std::move(task), nullptr);
  }
  WorkItem postAfter(Duration delay, Task task) override {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    if (auto s = scheduler_.lock()) s->schedule(this, delay.count(), std::move(task), cancelled);
    return WorkItem(cancelled);
  }
  const std::string& label() const override { return label_; }
  bool isCurrent() const override {
    auto s = scheduler_.lock();
    return s && (s->current() == this || (isMain_ && s->current() == nullptr));
  }

 private:
  std::weak_ptr<VirtualScheduler> scheduler_;
  std::string label_;
  bool isMain_;
};

// Waiting runs the other queues' work in virtual time until the signal or the deadline.
class VirtualSemaphore : public Semaphore {
 public:
  explicit VirtualSemaphore(std::weak_ptr<VirtualScheduler> scheduler)
      : scheduler_(std::move(scheduler)) {}

  void signal() override { signalled_ = true; }

  bool wait(Duration timeout) override {
    auto s = scheduler_.lock();
    if (!s) return signalled_;
    const double seconds = timeout.count();
    const double deadline = s->now_ + (seconds > 0 ? seconds : 0);
    const Queue* waiting = s->current();
    while (!signalled_ && s->runOne(deadline, waiting)) {
    }
    if (!signalled_ && s->now_ < deadline) s->now_ = deadline;
    return signalled_;
  }

 private:
  std::weak_ptr<VirtualScheduler> scheduler_;
  bool signalled_ = false;
};

}  // namespace

VirtualDispatcher::VirtualDispatcher()
    : scheduler_(std::make_shared<VirtualScheduler>()),
      main_(std::make_shared<VirtualQueue>(scheduler_, "main", true)),
      serialBackground_(std::make_shared<VirtualQueue>(scheduler_, "com.tovarek.quorrel.background")),
      mainInstallation_(*main_) {}

VirtualDispatcher::~VirtualDispatcher() = default;

Queue& VirtualDispatcher::main() { return *main_; }
Queue& VirtualDispatcher::serialBackground() { return *serialBackground_; }

std::shared_ptr<Queue> VirtualDispatcher::makeSerialQueue(const std::string& label) {
  return std::make_shared<VirtualQueue>(scheduler_, label);
}

std::shared_ptr<Semaphore> VirtualDispatcher::makeSemaphore() {
  return std::make_shared<VirtualSemaphore>(scheduler_);
}

double VirtualDispatcher::now() const { return scheduler_->now_; }

void VirtualDispatcher::runUntilIdle() {
  while (scheduler_->runOne(scheduler_->now_, nullptr)) {
  }
}

bool VirtualDispatcher::runUntil(const std::function<bool()>& condition) {
  while (!condition()) {
    if (!scheduler_->runOne(scheduler_->now_, nullptr)) return false;
  }
  return true;
}

void VirtualDispatcher::advance(Duration duration) {
  const double seconds = duration.count();
  const double target = scheduler_->now_ + (seconds > 0 ? seconds : 0);
  while (scheduler_->runOne(target, nullptr)) {
  }
  scheduler_->now_ = target;
}

std::size_t VirtualDispatcher::pendingCount() const { return scheduler_->entries_.size(); }

}  // namespace quorrel
