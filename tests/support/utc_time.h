#pragma once

#include <chrono>

namespace quorrel::test_support {

// Seconds since the Unix epoch of a UTC calendar time.
inline double utcSeconds(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  using namespace std::chrono;
  const sys_days date = year_month_day{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                       std::chrono::day(unsigned(day))};
  return double(date.time_since_epoch().count()) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace quorrel::test_support
