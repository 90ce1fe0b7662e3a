#pragma once

#include <cstddef>
#include <cstdint>

namespace quorrel::linux_backend {

// Finds the backlog in a stream that should arrive in real time. A server that caught up after a
// stall hands over audio faster than it plays; all of it beyond an allowance is late, and playing
// it would only add its age to the latency. The gate keeps a level
// of what arrived ahead of real time, drained at the stream's rate (a little faster, so that a
// source clock that runs fast by less than `kDrainMargin` never builds a level), and passes what
// fits under the allowance; the rest is skipped, oldest first. Sizes are in bytes, times in
// microseconds of one monotonic clock. Not thread-safe; one owner.
class BacklogGate {
 public:
  // How much faster than the nominal rate the level drains (0.5 %, five times the worst drift of
  // a USB or HDMI clock).
  static constexpr double kDrainMargin = 0.005;

  BacklogGate(double bytesPerSecond, std::size_t frameBytes);

  // The most that may arrive ahead of real time before the rest counts as late.
  void setAllowance(std::size_t bytes) { allowance_ = bytes; }
  // `bytes` more arrived at `nowUsec`. Returns how many of their leading bytes are late and to be
  // skipped (whole frames; at most `bytes`); the remaining, newest ones are kept.
  std::size_t lateBytes(std::size_t bytes, std::uint64_t nowUsec);
  // Asks that the next `bytes` to arrive be skipped: a queue that grew behind the reader.
  void skip(std::size_t bytes) { pendingSkip_ = bytes / frameBytes_ * frameBytes_; }
  // Forgets the level: the next arrival starts the count afresh.
  void reset();

 private:
  double drainPerUsec_;
  std::size_t frameBytes_;
  std::size_t allowance_ = 0;
  double level_ = 0;
  bool started_ = false;
  std::uint64_t lastUsec_ = 0;
  std::size_t pendingSkip_ = 0;
};

}  // namespace quorrel::linux_backend
