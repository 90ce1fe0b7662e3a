#pragma once

#include "platform/wall_clock.h"

namespace quorrel::linux_backend {

// The system's real-time clock and the zone of the process's TZ (or /etc/localtime).
class LinuxWallClock : public platform::WallClock {
 public:
  double utcNow() const override;
  int utcOffsetSeconds(double utc) const override;
};

}  // namespace quorrel::linux_backend
