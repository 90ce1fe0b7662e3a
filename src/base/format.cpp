#include "base/format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quorrel {

std::string formatFixed(double value, int decimals) {
  std::array<char, 64> buffer{};
  const int length = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
  if (length < 0) return {};
  if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(large.data(), large.size(), "%.*f", decimals, value);
  large.resize(static_cast<std::size_t>(length));
  return large;
}

std::string formatStatus(std::int32_t status) { return std::to_string(status); }

std::string formatShortestFloat(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

long long roundHalfAwayFromZero(double value) { return std::llround(value); }

}  // namespace quorrel
