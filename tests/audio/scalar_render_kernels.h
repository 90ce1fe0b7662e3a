#pragma once

// The wide kernels' contract as plain loops, one sample at a time: with them the render takes its
// wide path on any CPU, so that the way it splits buffers among the kernels (pairs, groups of
// eight and sixteen, the frames after them) is checked where the CPU has no wide kernels of its own.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/render_kernels.h"

namespace quorrel::test_support {

namespace scalar_kernels {

using platform::LoudestMagnitude;

inline void track(LoudestMagnitude& loudest, float x) noexcept {
  if (loudest.bits > loudest.enoughBits) return;
  std::int32_t magnitude = std::bit_cast<std::int32_t>(x) & 0x7fffffff;
  if (loudest.skipNaN && magnitude > 0x7f800000) magnitude = 0;
  loudest.bits = std::max(loudest.bits, magnitude);
}

// `channels` channels of an interleaved buffer with `stride` samples per frame into as many mono
// buffers, or the reverse.
template <std::size_t kChannels>
void split(const float* source, std::size_t stride, float* const destinations[kChannels], std::size_t frames, float g,
           LoudestMagnitude& loudest) noexcept {
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < kChannels; ++c) {
      const float x = source[f * stride + c];
      track(loudest, x);
      destinations[c][f] = g * x;
    }
  }
}
template <std::size_t kChannels>
void join(const float* const sources[kChannels], float* destination, std::size_t stride, std::size_t frames, float g,
          LoudestMagnitude& loudest) noexcept {
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < kChannels; ++c) {
      const float x = sources[c][f];
      track(loudest, x);
      destination[f * stride + c] = g * x;
    }
  }
}

inline void scaleMono(const float* source, float* destination, std::size_t frames, float g,
                      LoudestMagnitude& loudest) noexcept {
  float* const destinations[1] = {destination};
  split<1>(source, 1, destinations, frames, g, loudest);
}
inline void scaleMonoPair(const float* const sources[2], float* const destinations[2], std::size_t frames, float g,
                          LoudestMagnitude& loudest) noexcept {
  scaleMono(sources[0], destinations[0], frames, g, loudest);
  scaleMono(sources[1], destinations[1], frames, g, loudest);
}
inline void splitStereo(const float* source, float* left, float* right, std::size_t frames, float g,
                        LoudestMagnitude& loudest) noexcept {
  float* const destinations[2] = {left, right};
  split<2>(source, 2, destinations, frames, g, loudest);
}
inline void joinStereo(const float* left, const float* right, float* destination, std::size_t frames, float g,
                       LoudestMagnitude& loudest) noexcept {
  const float* const sources[2] = {left, right};
  join<2>(sources, destination, 2, frames, g, loudest);
}

}  // namespace scalar_kernels

inline constexpr platform::WideRenderKernels kScalarRenderKernels{
    scalar_kernels::scaleMono,   scalar_kernels::scaleMonoPair, scalar_kernels::splitStereo,
    scalar_kernels::joinStereo,  scalar_kernels::split<8>,      scalar_kernels::join<8>,
    scalar_kernels::split<16>,   scalar_kernels::join<16>};

}  // namespace quorrel::test_support
