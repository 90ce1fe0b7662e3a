#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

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

// An observable value. Every assignment runs the change handler (with the old value), then
// notifies subscribers with the new value. As with a property observer, an assignment made from
// inside the change handler stores the value without running the handler again; subscribers are
// notified once, with the final value. Main thread only.
template <class T>
class Published {
 public:
  using ChangeHandler = std::function<void(const T& oldValue)>;
  using Subscriber = std::function<void(const T& newValue)>;

  explicit Published(T initial = T{}) : value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const { return value_; }
  const T& operator()() const { return value_; }

  void setChangeHandler(ChangeHandler handler) { changeHandler_ = std::move(handler); }

  void set(T value) {
    T old = std::exchange(value_, std::move(value));
    afterAssignment(old);
  }

  // Changes the value in place (for example one element of a list); counts as an assignment.
  template <class Mutator>
  void modify(Mutator&& mutate) {
    T old = value_;
    mutate(value_);
    afterAssignment(old);
  }

  [[nodiscard]] Subscription subscribe(Subscriber subscriber) {
    const std::uint64_t id = nextId_++;
    subscribers_->emplace(id, std::move(subscriber));
    std::weak_ptr<SubscriberMap> weak = subscribers_;
    return Subscription([weak, id] {
      if (auto map = weak.lock()) map->erase(id);
    });
  }

 private:
  using SubscriberMap = std::map<std::uint64_t, Subscriber>;

  void afterAssignment(const T& old) {
    if (inChangeHandler_) return;
    if (changeHandler_) {
      inChangeHandler_ = true;
      changeHandler_(old);
      inChangeHandler_ = false;
    }
    // Copy so that a subscriber may unsubscribe (or subscribe) while being notified.
    const SubscriberMap snapshot = *subscribers_;
    for (const auto& [id, subscriber] : snapshot) {
      if (subscribers_->count(id) != 0) subscriber(value_);
    }
  }

  T value_;
  ChangeHandler changeHandler_;
  bool inChangeHandler_ = false;
  std::shared_ptr<SubscriberMap> subscribers_ = std::make_shared<SubscriberMap>();
  std::uint64_t nextId_ = 0;
};

}  // namespace quorrel
