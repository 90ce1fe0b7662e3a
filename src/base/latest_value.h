#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace quorrel {

// The latest value of a small record, handed from writers to one reader thread without the reader
// ever waiting: three slots, one owned by the writer side, one by the reader and one in the middle,
// swapped by single atomic exchanges (a triple buffer). A read returns one whole published value,
// never a mixture of two updates, and at most one update old.
//
// Writers may run on any thread; they are serialised among themselves by a mutex the reader never
// touches. Reads must come from one thread at a time (the key tap thread).
template <class T>
class LatestValue {
 public:
  explicit LatestValue(T initial = T{}) : master_(initial) { slots_.fill(initial); }

  // Real-time safe: no allocation, no lock, no waiting.
  T read() const noexcept {
    if (middle_.load(std::memory_order_relaxed) & kFreshBit) {
      front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndexMask;
    }
    return slots_[front_];
  }

  // The value as the writers last left it, for a thread other than the reader's. Takes the
  // writers' mutex; never call it from the reader thread.
  T current() const {
    std::lock_guard lock(writerMutex_);
    return master_;
  }

  // Changes the value in place under the writers' mutex and publishes the result.
  template <class Mutator>
  void update(Mutator&& mutate) {
    std::lock_guard lock(writerMutex_);
    mutate(master_);
    slots_[back_] = master_;
    back_ = middle_.exchange(back_ | kFreshBit, std::memory_order_acq_rel) & kIndexMask;
  }

 private:
  static constexpr std::uint32_t kFreshBit = 4;
  static constexpr std::uint32_t kIndexMask = 3;

  mutable std::array<T, 3> slots_;
  mutable std::mutex writerMutex_;
  T master_;
  std::uint32_t back_ = 0;
  mutable std::uint32_t front_ = 1;
  mutable std::atomic<std::uint32_t> middle_{2};
};

}  // namespace quorrel
