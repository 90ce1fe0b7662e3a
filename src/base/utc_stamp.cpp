#include "base/utc_stamp.h"

#include <array>

namespace quorrel {

std::string formatUTC(std::time_t time, const char* format) {
  std::tm parts{};
  if (gmtime_r(&time, &parts) == nullptr) return {};
  std::array<char, 64> stamp{};
  const std::size_t length = std::strftime(stamp.data(), stamp.size(), format, &parts);
  return std::string(stamp.data(), length);
}

}  // namespace quorrel
