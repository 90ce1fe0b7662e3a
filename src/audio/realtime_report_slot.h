#pragma once

#include <atomic>
#include <optional>

namespace quorrel {

// Hands one small record from the real-time thread to one ordinary thread without locks or
// allocation. The producer fills the slot only while it is empty; the consumer empties it.
template <class T>
class RealtimeReportSlot {
 public:
  // Stores the record unless an earlier one is still waiting; true when stored. Real-time safe.
  bool tryPublish(const T& record) noexcept {
    if (full_.load(std::memory_order_acquire)) return false;
    value_ = record;
    full_.store(true, std::memory_order_release);
    return true;
  }

  // The waiting record, emptying the slot. Any single consumer thread.
  std::optional<T> take() noexcept {
    if (!full_.load(std::memory_order_acquire)) return std::nullopt;
    T copy = value_;
    full_.store(false, std::memory_order_release);
    return copy;
  }

 private:
  std::atomic<bool> full_{false};
  T value_{};
};

}  // namespace quorrel
