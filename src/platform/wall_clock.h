#pragma once

namespace quorrel::platform {

// The calendar time and the local clock, for what follows the time of day (the night light's
// schedule). Unlike the dispatcher's monotonic clock it may jump: across sleep, and when the
// user or the network sets the time.
class WallClock {
 public:
  virtual ~WallClock() = default;

  // Seconds since the Unix epoch, UTC. Any thread.
  virtual double utcNow() const = 0;
  // The seconds the local clock is ahead of UTC at the instant `utc` (daylight saving
  // included); 0 where the zone is unknown. Any thread.
  virtual int utcOffsetSeconds(double utc) const = 0;
};

}  // namespace quorrel::platform
