#include "platform/sim/display/sim_ddc_monitors.h"

#include <algorithm>
#include <deque>

namespace quorrel::sim {

using platform::DdcAccess;
using platform::DdcStatus;

struct SimDdcMonitors::Monitor {
  std::mutex mutex;
  std::uint16_t level = 0;
  std::uint16_t maximum = 0;
  DdcAccess access = DdcAccess::opened;
  std::optional<DdcStatus> failure;
  int failuresLeft = 0;
  DdcStatus failingWith = DdcStatus::badReply;
  bool unplugged = false;
  // The clock time from which the monitor takes its next message.
  double readyAt = 0;
  std::vector<Command> commands;
  int reads = 0;
  int opens = 0;
  int opensOffQueue = 0;

  // The failure of the attempt starting now, if it fails. Holds `mutex`.
  std::optional<DdcStatus> attemptFailure() {
    if (failure) return failure;
    if (failuresLeft > 0) {
      --failuresLeft;
      return failingWith;
    }
    return std::nullopt;
  }
};

class SimDdcMonitors::Channel : public platform::DdcChannel, public std::enable_shared_from_this<Channel> {
 public:
  Channel(Dispatcher& dispatcher, Queue& queue, std::shared_ptr<Monitor> monitor)
      : dispatcher_(dispatcher), queue_(queue), monitor_(std::move(monitor)) {}
  ~Channel() override { timer_.cancel(); }

  void readBrightness(ReadDone done) override { enqueue(Transaction{true, 0, std::move(done), {}}); }
  void writeBrightness(std::uint16_t value, WriteDone done) override {
    enqueue(Transaction{false, value, {}, std::move(done)});
  }
  void close() override { closeWith(DdcStatus::closed); }
  bool isIdle() const override { return pending_.empty(); }
  Duration untilReady() const override {
    std::lock_guard lock(monitor_->mutex);
    return Duration(std::max(monitor_->readyAt - dispatcher_.now(), 0.0));
  }

 private:
  struct Transaction {
    bool isRead = false;
    std::uint16_t value = 0;
    ReadDone readDone;
    WriteDone writeDone;
    int attempts = 0;
  };

  static void report(Transaction& t, DdcStatus status, platform::DdcLevel level) {
    if (t.readDone) t.readDone(status, level);
    if (t.writeDone) t.writeDone(status);
  }

  void enqueue(Transaction transaction) {
    if (!open_) {
      queue_.post([t = std::move(transaction)]() mutable { report(t, DdcStatus::closed, {}); });
      return;
    }
    pending_.push_back(std::move(transaction));
    if (!frontActive_) scheduleFront();
  }

  void scheduleFront() {
    if (pending_.empty() || !open_) return;
    frontActive_ = true;
    timer_ = queue_.postAfter(untilReady(), weakly(shared_from_this(), [](Channel& c) { c.attempt(); }));
  }

  void attempt() {
    if (!open_ || pending_.empty()) return;
    Transaction& front = pending_.front();
    std::optional<DdcStatus> failure;
    {
      std::lock_guard lock(monitor_->mutex);
      if (monitor_->unplugged) {
        failure = DdcStatus::busGone;
      } else {
        failure = monitor_->attemptFailure();
        const double now = dispatcher_.now();
        const double busyFor = front.isRead && !failure ? Duration(kReplyDelay + kMessageGap).count()
                                                        : Duration(kMessageGap).count();
        monitor_->readyAt = now + busyFor;
        if (!failure && !front.isRead) {
          monitor_->level = std::min(front.value, monitor_->maximum);
          monitor_->commands.push_back(Command{now, monitor_->level});
        }
      }
    }
    if (failure == DdcStatus::busGone) {
      closeWith(DdcStatus::busGone);
    } else if (failure) {
      if (++front.attempts >= kAttempts) {
        finishFront(*failure, {});
      } else {
        scheduleFront();
      }
    } else if (front.isRead) {
      timer_ = queue_.postAfter(Duration(kReplyDelay), weakly(shared_from_this(), [](Channel& c) { c.answerRead(); }));
    } else {
      finishFront(DdcStatus::ok, {});
    }
  }

  void answerRead() {
    if (!open_ || pending_.empty()) return;
    platform::DdcLevel level;
    {
      std::lock_guard lock(monitor_->mutex);
      level = {monitor_->level, monitor_->maximum};
      ++monitor_->reads;
    }
    finishFront(DdcStatus::ok, level);
  }

  void finishFront(DdcStatus status, platform::DdcLevel level) {
    const auto self = shared_from_this();
    Transaction finished = std::move(pending_.front());
    pending_.pop_front();
    frontActive_ = false;
    report(finished, status, level);
    if (!frontActive_) scheduleFront();
  }

  void closeWith(DdcStatus status) {
    open_ = false;
    timer_.cancel();
    frontActive_ = false;
    std::deque<Transaction> waiting;
    waiting.swap(pending_);
    for (Transaction& t : waiting) report(t, status, {});
  }

  Dispatcher& dispatcher_;
  Queue& queue_;
  std::shared_ptr<Monitor> monitor_;
  std::deque<Transaction> pending_;
  bool open_ = true;
  bool frontActive_ = false;
  WorkItem timer_;
};

SimDdcMonitors::SimDdcMonitors(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

SimDdcMonitors::~SimDdcMonitors() = default;

std::shared_ptr<SimDdcMonitors::Monitor> SimDdcMonitors::find(platform::DisplayID display) const {
  std::lock_guard lock(mutex_);
  auto it = monitors_.find(display);
  return it == monitors_.end() ? nullptr : it->second;
}

void SimDdcMonitors::addMonitor(platform::DisplayID display, std::uint16_t level, std::uint16_t maximum) {
  auto monitor = std::make_shared<Monitor>();
  monitor->level = level;
  monitor->maximum = maximum;
  std::lock_guard lock(mutex_);
  monitors_[display] = std::move(monitor);
}

template <class T, class Fn>
T SimDdcMonitors::withMonitor(platform::DisplayID display, T fallback, Fn fn) const {
  const auto monitor = find(display);
  if (!monitor) return fallback;
  std::lock_guard lock(monitor->mutex);
  return fn(*monitor);
}

void SimDdcMonitors::setAccess(platform::DisplayID display, DdcAccess access) {
  withMonitor(display, 0, [access](Monitor& m) { return (m.access = access, 0); });
}

void SimDdcMonitors::stopAnswering(platform::DisplayID display, DdcStatus failure) {
  withMonitor(display, 0, [failure](Monitor& m) { return (m.failure = failure, 0); });
}

void SimDdcMonitors::resumeAnswering(platform::DisplayID display) {
  withMonitor(display, 0, [](Monitor& m) { return (m.failure.reset(), 0); });
}

void SimDdcMonitors::failAttempts(platform::DisplayID display, int attempts, DdcStatus failure) {
  withMonitor(display, 0, [attempts, failure](Monitor& m) {
    m.failuresLeft = attempts;
    m.failingWith = failure;
    return 0;
  });
}

void SimDdcMonitors::unplug(platform::DisplayID display) {
  withMonitor(display, 0, [](Monitor& m) { return (m.unplugged = true, 0); });
}

void SimDdcMonitors::pressButtonsTo(platform::DisplayID display, std::uint16_t level) {
  withMonitor(display, 0, [level](Monitor& m) { return (m.level = std::min(level, m.maximum), 0); });
}

std::optional<std::uint16_t> SimDdcMonitors::level(platform::DisplayID display) const {
  return withMonitor(display, std::optional<std::uint16_t>(), [](Monitor& m) { return std::optional(m.level); });
}

std::optional<platform::DdcLevel> SimDdcMonitors::reading(platform::DisplayID display) const {
  return withMonitor(display, std::optional<platform::DdcLevel>(),
                     [](Monitor& m) { return std::optional(platform::DdcLevel{m.level, m.maximum}); });
}

std::vector<SimDdcMonitors::Command> SimDdcMonitors::commands(platform::DisplayID display) const {
  return withMonitor(display, std::vector<Command>(), [](Monitor& m) { return m.commands; });
}

int SimDdcMonitors::reads(platform::DisplayID display) const {
  return withMonitor(display, 0, [](Monitor& m) { return m.reads; });
}

int SimDdcMonitors::opens(platform::DisplayID display) const {
  return withMonitor(display, 0, [](Monitor& m) { return m.opens; });
}

int SimDdcMonitors::opensOffTheirQueue(platform::DisplayID display) const {
  return withMonitor(display, 0, [](Monitor& m) { return m.opensOffQueue; });
}

platform::DdcOpening SimDdcMonitors::open(platform::DisplayID display, Queue& ddcQueue) {
  const auto monitor = find(display);
  if (!monitor) return {};
  {
    std::lock_guard lock(monitor->mutex);
    if (monitor->unplugged) return {};
    if (monitor->access != DdcAccess::opened) return {monitor->access, nullptr};
    ++monitor->opens;
    if (!ddcQueue.isCurrent()) ++monitor->opensOffQueue;
  }
  return {DdcAccess::opened, std::make_shared<Channel>(dispatcher_, ddcQueue, monitor)};
}

}  // namespace quorrel::sim
