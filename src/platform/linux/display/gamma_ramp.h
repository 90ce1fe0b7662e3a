#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorrel::linux_backend {

// A CRTC's gamma ramp: one 16-bit channel each for red, green and blue, all of the CRTC's size.
struct GammaRamp {
  std::vector<std::uint16_t> red;
  std::vector<std::uint16_t> green;
  std::vector<std::uint16_t> blue;
  bool operator==(const GammaRamp&) const = default;
};

// Resamples a transfer table of values 0...1 (any length >= 1) to `size` 16-bit entries by
// linear interpolation; values outside 0...1 are clamped. A table of one entry gives a flat ramp.
std::vector<std::uint16_t> resampleTable(std::span<const float> table, std::size_t size);

// The three tables resampled to one ramp of `size` entries per channel. A table equal to one
// before it (the channels of a table without a tint are one table) is resampled once.
GammaRamp resampledRamp(std::span<const float> red, std::span<const float> green, std::span<const float> blue,
                        std::size_t size);

// The ramp resampled to `size` entries per channel; itself when it already has that size.
GammaRamp fittedRamp(const GammaRamp& ramp, std::size_t size);

// Whether the three tables are the same plain identity (entry i = i / (n - 1)): the table of a
// display at full brightness, which asks for the display's own colours.
bool isIdentityTable(std::span<const float> red, std::span<const float> green, std::span<const float> blue);

}  // namespace quorrel::linux_backend
