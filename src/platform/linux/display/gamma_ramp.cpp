#include "platform/linux/display/gamma_ramp.h"

#include <algorithm>
#include <cmath>

namespace quorrel::linux_backend {
namespace {

constexpr double kFullScale = 65535.0;
// Float tables of the identity carry rounding of about one part in 2^24.
constexpr double kIdentityTolerance = 1e-6;

double clamped(float value) { return std::isnan(value) ? 1.0 : std::clamp(double(value), 0.0, 1.0); }

// The nearest 16-bit entry for a value of 0...1, halves rounded up as std::lround rounds them,
// without its library call: doubling the scaled value is exact, and the floor of the double plus
// one, halved, is the scaled value rounded.
std::uint16_t toEntry(double value) {
  return static_cast<std::uint16_t>((static_cast<std::int32_t>(value * (2 * kFullScale)) + 1) >> 1);
}

}  // namespace

std::vector<std::uint16_t> resampleTable(std::span<const float> table, std::size_t size) {
  std::vector<std::uint16_t> ramp(size);
  if (table.empty() || size == 0) return ramp;
  // The same size, the common case: every entry falls on a table value.
  if (table.size() == size) {
    std::transform(table.begin(), table.end(), ramp.begin(), [](float value) { return toEntry(clamped(value)); });
    return ramp;
  }
  const double last = double(table.size() - 1);
  for (std::size_t j = 0; j < size; ++j) {
    const double position = size == 1 ? 0.0 : double(j) * last / double(size - 1);
    const std::size_t below = static_cast<std::size_t>(position);
    const std::size_t above = std::min(below + 1, table.size() - 1);
    const double fraction = position - double(below);
    ramp[j] = toEntry(clamped(table[below]) * (1 - fraction) + clamped(table[above]) * fraction);
  }
  return ramp;
}

GammaRamp resampledRamp(std::span<const float> red, std::span<const float> green, std::span<const float> blue,
                        std::size_t size) {
  const auto same = [](std::span<const float> a, std::span<const float> b) { return std::ranges::equal(a, b); };
  GammaRamp ramp;
  ramp.red = resampleTable(red, size);
  ramp.green = same(green, red) ? ramp.red : resampleTable(green, size);
  ramp.blue = same(blue, red) ? ramp.red : same(blue, green) ? ramp.green : resampleTable(blue, size);
  return ramp;
}

GammaRamp fittedRamp(const GammaRamp& ramp, std::size_t size) {
  if (ramp.red.size() == size) return ramp;
  const auto table = [](const std::vector<std::uint16_t>& channel) {
    std::vector<float> values(channel.size());
    std::transform(channel.begin(), channel.end(), values.begin(), [](std::uint16_t v) { return float(v) / float(kFullScale); });
    return values;
  };
  return GammaRamp{resampleTable(table(ramp.red), size), resampleTable(table(ramp.green), size),
                   resampleTable(table(ramp.blue), size)};
}

bool isIdentityTable(std::span<const float> red, std::span<const float> green, std::span<const float> blue) {
  if (red.size() < 2 || green.size() != red.size() || blue.size() != red.size()) return false;
  const double last = double(red.size() - 1);
  for (std::size_t i = 0; i < red.size(); ++i) {
    const double expected = double(i) / last;
    for (const float value : {red[i], green[i], blue[i]}) {
      if (!(std::abs(double(value) - expected) <= kIdentityTolerance)) return false;
    }
  }
  return true;
}

}  // namespace quorrel::linux_backend
