#include "platform/sim/input/sim_event_taps.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quorrel::sim {

using platform::TapEvent;
using platform::TapLocation;
using platform::TapVerdict;

class SimTap;

// One event on its way from the keyboard to a tap thread.
struct SimDelivery {
  TapEvent event;
  bool isNotification = false;
  std::shared_ptr<SimTap> tap;
  bool done = false;
  TapVerdict verdict = TapVerdict::pass;
};

// The state shared by the sim's taps, run loops and injector, behind one mutex.
struct SimTapHub {
  std::mutex mutex;
  std::condition_variable changed;
  // Every tap created, oldest first; a tap that nobody holds any more counts as invalid.
  std::vector<std::weak_ptr<SimTap>> taps;
  std::deque<SimDelivery*> deliveries;
  std::vector<TapLocation> creationAttempts;
  std::vector<std::string> threadNames;
  bool hidFails = false;
  bool sessionFails = false;

  // Hands a delivery back to its injector. Caller holds `mutex`.
  void finish(SimDelivery& delivery, TapVerdict verdict) {
    delivery.verdict = verdict;
    delivery.done = true;
    changed.notify_all();
  }

  // The newest valid tap, or nullptr. Caller holds `mutex`.
  std::shared_ptr<SimTap> newestValidTap() const;
};

class SimTap : public platform::EventTap {
 public:
  SimTap(std::shared_ptr<SimTapHub> hub, std::uint64_t mask, platform::TapCallback callback)
      : hub_(std::move(hub)), mask_(mask), callback_(std::move(callback)) {}

  void setEnabled(bool enabled) override {
    std::lock_guard lock(hub_->mutex);
    if (valid) this->enabled = enabled;
  }

  void invalidate() override {
    std::lock_guard lock(hub_->mutex);
    valid = false;
    enabled = false;
    auto& queue = hub_->deliveries;
    for (auto it = queue.begin(); it != queue.end();) {
      if ((*it)->tap.get() == this) {
        hub_->finish(**it, TapVerdict::pass);
        it = queue.erase(it);
      } else {
        ++it;
      }
    }
    hub_->changed.notify_all();
  }

  // Whether the callback sees `delivery`. Caller holds the hub's mutex.
  bool wants(const SimDelivery& delivery) const {
    if (!valid) return false;
    if (delivery.isNotification) return true;
    const std::uint32_t type = delivery.event.type;
    return enabled && type < 64 && (mask_ & platform::eventMaskBit(type)) != 0;
  }

  TapVerdict call(const TapEvent& event) const { return callback_(event); }

  // Guarded by the hub's mutex.
  bool valid = true;
  bool enabled = false;

 private:
  std::shared_ptr<SimTapHub> hub_;
  const std::uint64_t mask_;
  const platform::TapCallback callback_;
};

std::shared_ptr<SimTap> SimTapHub::newestValidTap() const {
  for (auto it = taps.rbegin(); it != taps.rend(); ++it) {
    auto tap = it->lock();
    if (tap && tap->valid) return tap;
  }
  return nullptr;
}

namespace {

class SimTapRunLoop : public platform::TapRunLoop {
 public:
  explicit SimTapRunLoop(std::shared_ptr<SimTapHub> hub) : hub_(std::move(hub)) {}

  void addTap(const std::shared_ptr<platform::EventTap>& tap) override {
    std::lock_guard lock(hub_->mutex);
    auto sim = std::static_pointer_cast<SimTap>(tap);
    if (sim->valid) served_.push_back(std::move(sim));
  }

  void removeTap(const std::shared_ptr<platform::EventTap>& tap) override {
    std::lock_guard lock(hub_->mutex);
    std::erase_if(served_, [&](const auto& served) { return served == tap; });
  }

  void run() override {
    std::unique_lock lock(hub_->mutex);
    for (;;) {
      if (stopRequested_) {
        stopRequested_ = false;
        return;
      }
      if (std::none_of(served_.begin(), served_.end(), [](const auto& t) { return t->valid; })) {
        return;
      }
      if (SimDelivery* delivery = takeDelivery()) {
        const std::shared_ptr<SimTap> tap = delivery->tap;
        if (!tap->wants(*delivery)) {
          hub_->finish(*delivery, TapVerdict::pass);
          continue;
        }
        lock.unlock();
        const TapVerdict verdict = tap->call(delivery->event);
        lock.lock();
        hub_->finish(*delivery, delivery->isNotification ? TapVerdict::pass : verdict);
        continue;
      }
      hub_->changed.wait(lock);
    }
  }

  void stop() override {
    std::lock_guard lock(hub_->mutex);
    stopRequested_ = true;
    hub_->changed.notify_all();
  }

 private:
  // The oldest delivery for a tap served here. Caller holds the hub's mutex.
  SimDelivery* takeDelivery() {
    auto& queue = hub_->deliveries;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      const bool servedHere = std::any_of(served_.begin(), served_.end(),
                                          [&](const auto& t) { return t == (*it)->tap; });
      if (servedHere) {
        SimDelivery* delivery = *it;
        queue.erase(it);
        return delivery;
      }
    }
    return nullptr;
  }

  std::shared_ptr<SimTapHub> hub_;
  std::vector<std::shared_ptr<SimTap>> served_;
  bool stopRequested_ = false;
};

class SimTapThread : public platform::TapThread {
 public:
  explicit SimTapThread(std::thread thread) : thread_(std::move(thread)) {}
  ~SimTapThread() override {
    if (thread_.joinable()) join();
  }

  void join() override {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  std::thread thread_;
};

}  // namespace

SimEventTaps::SimEventTaps() : hub_(std::make_shared<SimTapHub>()) {}

SimEventTaps::~SimEventTaps() = default;

bool SimEventTaps::isProcessTrusted() { return trusted_; }

bool SimEventTaps::isProcessTrustedWithPrompt() {
  ++promptCount_;
  return trusted_;
}

std::vector<std::uint32_t> SimEventTaps::keysHeldElsewhere() {
  std::lock_guard lock(keysMutex_);
  return keysHeldElsewhere_;
}

void SimEventTaps::retryKeysHeldElsewhere() {
  ++retryCount_;
  std::lock_guard lock(keysMutex_);
  // Keys already ours stay ours; of the others, those still held elsewhere stay missing.
  std::erase_if(keysHeldElsewhere_, [this](std::uint32_t key) {
    return std::find(keysHeldByOthers_.begin(), keysHeldByOthers_.end(), key) == keysHeldByOthers_.end();
  });
}

void SimEventTaps::setKeysHeldByOthers(std::vector<std::uint32_t> keys) {
  std::sort(keys.begin(), keys.end());
  std::lock_guard lock(keysMutex_);
  keysHeldByOthers_ = std::move(keys);
}

void SimEventTaps::setCreationFails(TapLocation location, bool fails) {
  std::lock_guard lock(hub_->mutex);
  (location == TapLocation::hid ? hub_->hidFails : hub_->sessionFails) = fails;
}

std::shared_ptr<platform::EventTap> SimEventTaps::createTap(TapLocation location,
                                                            std::uint64_t eventMask,
                                                            platform::TapCallback callback) {
  std::lock_guard lock(hub_->mutex);
  hub_->creationAttempts.push_back(location);
  const bool fails = location == TapLocation::hid ? hub_->hidFails : hub_->sessionFails;
  if (fails) return nullptr;
  {
    // A new tap takes every key nobody else holds.
    std::lock_guard keysLock(keysMutex_);
    keysHeldElsewhere_ = keysHeldByOthers_;
  }
  auto tap = std::make_shared<SimTap>(hub_, eventMask, std::move(callback));
  hub_->taps.push_back(tap);
  return tap;
}

std::unique_ptr<platform::TapThread> SimEventTaps::startTapThread(
    const std::string& name, std::function<void(std::shared_ptr<platform::TapRunLoop>)> body) {
  {
    std::lock_guard lock(hub_->mutex);
    hub_->threadNames.push_back(name);
  }
  ++*liveThreads_;
  auto loop = std::make_shared<SimTapRunLoop>(hub_);
  std::thread thread([body = std::move(body), loop = std::move(loop), live = liveThreads_] {
    body(loop);
    --*live;
  });
  return std::make_unique<SimTapThread>(std::move(thread));
}

TapVerdict SimEventTaps::inject(const TapEvent& event) { return deliver(event, false); }

TapVerdict SimEventTaps::disableForTimeout() {
  TapEvent notification;
  notification.type = platform::kEventTapDisabledByTimeout;
  return deliver(notification, true);
}

TapVerdict SimEventTaps::deliver(const TapEvent& event, bool isNotification) {
  std::unique_lock lock(hub_->mutex);
  auto newest = hub_->newestValidTap();
  if (!newest) return TapVerdict::pass;
  if (isNotification) newest->enabled = false;
  SimDelivery delivery{event, isNotification, std::move(newest)};
  hub_->deliveries.push_back(&delivery);
  hub_->changed.notify_all();
  hub_->changed.wait(lock, [&] { return delivery.done; });
  return delivery.verdict;
}

std::vector<TapLocation> SimEventTaps::creationAttempts() const {
  std::lock_guard lock(hub_->mutex);
  return hub_->creationAttempts;
}

int SimEventTaps::validTapCount() const {
  std::lock_guard lock(hub_->mutex);
  return static_cast<int>(std::count_if(hub_->taps.begin(), hub_->taps.end(), [](const auto& weak) {
    auto tap = weak.lock();
    return tap && tap->valid;
  }));
}

bool SimEventTaps::isNewestTapEnabled() const {
  std::lock_guard lock(hub_->mutex);
  auto newest = hub_->newestValidTap();
  return newest && newest->enabled;
}

std::vector<std::string> SimEventTaps::threadNames() const {
  std::lock_guard lock(hub_->mutex);
  return hub_->threadNames;
}

platform::TapNames SimEventTaps::tapNames() const {
  return {"cghidEventTap", "cgSessionEventTap", "NX_SYSDEFINED", "AXTrusted"};
}

}  // namespace quorrel::sim
