#pragma once

#include "base/dispatch.h"
#include "platform/wall_clock.h"

namespace quorrel::sim {

// The simulated Mac's calendar: it runs with the dispatcher's clock from a settable start, in a
// zone of a fixed offset, and jumps ahead over a simulated sleep, which the monotonic clock
// does not see. Knobs for the test thread.
class SimWallClock : public platform::WallClock {
 public:
  // 1 January 2024, 12:00 UTC.
  static constexpr double kDefaultStart = 1704110400;

  explicit SimWallClock(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

  double utcNow() const override { return start_ + dispatcher_.now() + slept_; }
  int utcOffsetSeconds(double) const override { return offset_; }

  // The calendar time is `utc` now.
  void setUtcNow(double utc) { start_ = utc - dispatcher_.now() - slept_; }
  void setUtcOffset(int seconds) { offset_ = seconds; }
  // The machine sleeps for `seconds`: the calendar moves on, the dispatcher's clock does not.
  void sleep(double seconds) { slept_ += seconds; }

 private:
  Dispatcher& dispatcher_;
  double start_ = kDefaultStart;
  double slept_ = 0;
  int offset_ = 0;
};

}  // namespace quorrel::sim
