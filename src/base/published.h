#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "base/sequence_check.h"

namespace quorrel {

// Keeps a subscription alive; dropping it unsubscribes.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (cancel_) std::exchange(cancel_, {})();
  }

 private:
  std::function<void()> cancel_;
};

// The read-only side of a published value: read it and subscribe to its changes. Owners hold a
// Published<T> and hand out `const Observable<T>&`. Main thread only.
template <class T>
class Observable {
 public:
  using Subscriber = std::function<void(const T& newValue)>;

  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& get() const { return value_; }
  const T& operator()() const { return value_; }

  // Calls `subscriber` with the new value after every assignment until the subscription ends.
  [[nodiscard]] Subscription subscribe(Subscriber subscriber) const {
    QUORREL_CHECK_MAIN_QUEUE();
    const std::uint64_t id = nextId_++;
    subscribers_->emplace(id, std::move(subscriber));
    std::weak_ptr<SubscriberMap> weak = subscribers_;
    return Subscription([weak, id] {
      if (auto map = weak.lock()) map->erase(id);
    });
  }

 protected:
  explicit Observable(T initial) : value_(std::move(initial)) {}
  ~Observable() = default;

  void notify() const {
    // Copy so that a subscriber may unsubscribe (or subscribe) while being notified.
    const SubscriberMap snapshot = *subscribers_;
    for (const auto& [id, subscriber] : snapshot) {
      if (subscribers_->count(id) != 0) subscriber(value_);
    }
  }

  T value_;

 private:
  using SubscriberMap = std::map<std::uint64_t, Subscriber>;

  // Subscribing observes without changing the value, so it is open to read-only holders.
  mutable std::shared_ptr<SubscriberMap> subscribers_ = std::make_shared<SubscriberMap>();
  mutable std::uint64_t nextId_ = 0;
};

// An observable value. Every assignment runs the change handler (with the old value), then
// notifies subscribers with the new value. As with a property observer, an assignment made from
// inside the change handler stores the value without running the handler again; subscribers are
// notified once, with the final value. Main thread only.
template <class T>
class Published : public Observable<T> {
 public:
  using ChangeHandler = std::function<void(const T& oldValue)>;

  explicit Published(T initial = T{}) : Observable<T>(std::move(initial)) {}

  void setChangeHandler(ChangeHandler handler) { changeHandler_ = std::move(handler); }

  void set(T value) {
    QUORREL_CHECK_MAIN_QUEUE();
    T old = std::exchange(this->value_, std::move(value));
    afterAssignment(old);
  }

  // Changes the value in place (for example one element of a list); counts as an assignment.
  template <class Mutator>
  void modify(Mutator&& mutate) {
    QUORREL_CHECK_MAIN_QUEUE();
    T old = this->value_;
    mutate(this->value_);
    afterAssignment(old);
  }

 private:
  void afterAssignment(const T& old) {
    if (inChangeHandler_) return;
    if (changeHandler_) {
      inChangeHandler_ = true;
      changeHandler_(old);
      inChangeHandler_ = false;
    }
    this->notify();
  }

  ChangeHandler changeHandler_;
  bool inChangeHandler_ = false;
};

}  // namespace quorrel
