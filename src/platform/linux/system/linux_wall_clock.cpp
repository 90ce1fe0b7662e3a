#include "platform/linux/system/linux_wall_clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace quorrel::linux_backend {

double LinuxWallClock::utcNow() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

int LinuxWallClock::utcOffsetSeconds(double utc) const {
  const std::time_t instant = static_cast<std::time_t>(std::floor(utc));
  std::tm local{};
  // localtime_r reads the zone once per process and is safe on any thread.
  if (!localtime_r(&instant, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

}  // namespace quorrel::linux_backend
