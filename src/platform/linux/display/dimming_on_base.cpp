#include "platform/linux/display/dimming_on_base.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorrel::linux_backend {
namespace {

constexpr double kFullScale = 65535.0;
// One step of an 8-bit table in 16-bit entries, less one: the X server's default ramp
// (i × 256) stays within it of the exact identity (i × 257).
constexpr long kIdentityTolerance = 256;

double clampedUnit(double value) { return std::isnan(value) ? 1.0 : std::clamp(value, 0.0, 1.0); }

// The table's value at input `x` of 0...1, by linear interpolation between its entries.
double valueAt(std::span<const float> table, double x) {
  const double position = x * double(table.size() - 1);
  const std::size_t below = std::min(static_cast<std::size_t>(position), table.size() - 1);
  const std::size_t above = std::min(below + 1, table.size() - 1);
  const double fraction = position - double(below);
  return clampedUnit(table[below]) * (1 - fraction) + clampedUnit(table[above]) * fraction;
}

// How much the dimming table darkens input `x`: its value over the input. At the input 0, where
// that has no value, the gain of the table's first step stands for it.
double gainAt(std::span<const float> table, double x) {
  const double firstStep = 1.0 / double(table.size() - 1);
  const double input = std::max(x, firstStep);
  return valueAt(table, input) / input;
}

std::vector<std::uint16_t> dimmedChannel(const std::vector<std::uint16_t>& base, std::span<const float> table) {
  std::vector<std::uint16_t> channel(base.size());
  const double last = double(base.size() > 1 ? base.size() - 1 : 1);
  for (std::size_t j = 0; j < base.size(); ++j) {
    const double value = clampedUnit(double(base[j]) / kFullScale * gainAt(table, double(j) / last));
    channel[j] = static_cast<std::uint16_t>(std::lround(value * kFullScale));
  }
  return channel;
}

// std::lround of a value of 0...kFullScale without its library call (every write asks this of
// the output's own ramp): doubling is exact, and the floor of the double plus one, halved, is the
// value rounded with halves up, as std::lround rounds non-negative values.
long roundedEntry(double value) { return (static_cast<long>(value * 2) + 1) >> 1; }

bool isIdentityChannel(const std::vector<std::uint16_t>& channel) {
  if (channel.size() < 2) return false;
  const double last = double(channel.size() - 1);
  for (std::size_t i = 0; i < channel.size(); ++i) {
    const long exact = roundedEntry(double(i) / last * kFullScale);
    if (std::labs(long(channel[i]) - exact) > kIdentityTolerance) return false;
  }
  return true;
}

}  // namespace

bool isIdentityRamp(const GammaRamp& ramp) {
  return isIdentityChannel(ramp.red) && isIdentityChannel(ramp.green) && isIdentityChannel(ramp.blue);
}

GammaRamp dimmedOnBase(const GammaRamp& base, std::span<const float> red, std::span<const float> green,
                       std::span<const float> blue) {
  const std::size_t size = base.red.size();
  const bool tablesHaveSteps = red.size() >= 2 && green.size() >= 2 && blue.size() >= 2;
  if (!tablesHaveSteps || isIdentityRamp(base)) return resampledRamp(red, green, blue, size);
  return GammaRamp{dimmedChannel(base.red, red), dimmedChannel(base.green, green), dimmedChannel(base.blue, blue)};
}

}  // namespace quorrel::linux_backend
