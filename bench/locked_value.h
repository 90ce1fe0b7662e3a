#pragma once

#include <atomic>
#include <thread>

namespace quorrel {

// The key benchmark's reference: a spin-locked copy of the routing snapshot, as the key tap read
// it before the lock-free box. Nothing in the program uses it.
//
// A small spin lock for records that are held only for a copy or an assignment. It never
// allocates and never sleeps in the kernel; under contention it yields after a short spin.
// Satisfies the standard Lockable requirements, so std::lock_guard works with it.
class UnfairLock {
 public:
  void lock() noexcept {
    for (int spins = 0; !try_lock(); ++spins) {
      while (locked_.load(std::memory_order_relaxed)) {
        if (++spins > kSpinsBeforeYield) std::this_thread::yield();
      }
    }
  }
  bool try_lock() noexcept { return !locked_.exchange(true, std::memory_order_acquire); }
  void unlock() noexcept { locked_.store(false, std::memory_order_release); }

 private:
  static constexpr int kSpinsBeforeYield = 64;
  std::atomic<bool> locked_{false};
};

// A value behind an UnfairLock: `read` copies it whole, `update` changes it in place.
template <class T>
class LockedValue {
 public:
  explicit LockedValue(T initial = T{}) : value_(initial) {}

  T read() const noexcept {
    lock_.lock();
    T copy = value_;
    lock_.unlock();
    return copy;
  }

  // The mutator runs under the lock; it must only assign fields.
  template <class Mutator>
  void update(Mutator&& mutate) noexcept {
    lock_.lock();
    mutate(value_);
    lock_.unlock();
  }

 private:
  mutable UnfairLock lock_;
  T value_;
};

}  // namespace quorrel
