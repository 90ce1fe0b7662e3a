#pragma once

#include <cstddef>

namespace quorrel::linux_backend {

// The fill a playback re-buffers to: it starts at the base, grows one step after each underrun
// (the thread or the server that feeds it was late by more than the fill), never beyond the
// ceiling that the latency allows, and shrinks back one step for every stretch of playing
// without an underrun. Sizes are in bytes, counted by the owner. Not thread-safe; one owner.
class AdaptiveFill {
 public:
  // How long the playback must play without an underrun before the fill shrinks one step.
  static constexpr double kShrinkAfterSeconds = 60.0;

  AdaptiveFill(std::size_t base, std::size_t step, std::size_t ceiling);

  std::size_t bytes() const { return bytes_; }
  void onUnderrun();
  // `seconds` more of playing without an underrun.
  void onPlayed(double seconds);

 private:
  std::size_t base_;
  std::size_t step_;
  std::size_t ceiling_;
  std::size_t bytes_;
  double healthySeconds_ = 0;
};

}  // namespace quorrel::linux_backend
