#include "base/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quorrel {

namespace {

constexpr std::size_t kLongestFixedIntegral = 309;

}  // namespace

std::string formatFixed(double value, int decimals) {
  // std::to_chars ignores the locale, so a German session still writes "0.490", not "0,490".
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The longest fixed form of a double has 309 integral digits, a sign and a point.
  std::string text(kLongestFixedIntegral + 2 + static_cast<std::size_t>(std::max(decimals, 0)), '\0');
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, std::max(decimals, 0));
  if (result.ec != std::errc()) return {};
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  return text;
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
