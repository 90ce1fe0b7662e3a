#pragma once

// Wide kernels for the render's settled gain below the limiter: scaling mono buffers into mono
// buffers, deinterleaving an interleaved buffer into mono buffers and interleaving mono buffers
// into one, scaling every sample by one gain. Written with explicit vector instructions where the CPU has them; the render keeps its
// own portable loops for every other CPU and asks the *Available functions first. Real-time
// safe: no allocation, no lock.

#include <cstddef>
#include <cstdint>

namespace quorrel {

// The loudest input magnitude a kernel has read, as integer bits (for finite values the integer
// order is the float order). With skipNaN a NaN sample counts as silent, otherwise as loud. Once
// the loudest magnitude exceeds enoughBits the kernel stops looking and only scales; the bits
// then only tell that it did.
struct LoudestMagnitude {
  std::int32_t bits = 0;
  bool skipNaN = true;
  std::int32_t enoughBits = INT32_MAX;
};

// Whether this CPU runs the mono and stereo kernels, and the kernels over eight or sixteen
// channels.
bool stereoKernelsAvailable() noexcept;
bool eightChannelKernelsAvailable() noexcept;

// A mono input into a mono output, every sample times g.
void scaleMonoScaled(const float* source, float* destination, std::size_t frames, float g,
                     LoudestMagnitude& loudest) noexcept;
// Two mono inputs into two mono outputs, every sample times g.
void scaleMonoPairScaled(const float* const sources[2], float* const destinations[2], std::size_t frames, float g,
                         LoudestMagnitude& loudest) noexcept;

// A stereo interleaved input into two mono outputs, every sample times g.
void splitStereoScaled(const float* source, float* left, float* right, std::size_t frames, float g,
                       LoudestMagnitude& loudest) noexcept;
// Two mono inputs into one stereo interleaved output, every sample times g.
void joinStereoScaled(const float* left, const float* right, float* destination, std::size_t frames, float g,
                      LoudestMagnitude& loudest) noexcept;

// Eight consecutive channels of an interleaved input with `stride` samples per frame (source
// points at the first of them) into eight mono outputs, every sample times g.
void splitEightScaled(const float* source, std::size_t stride, float* const destinations[8], std::size_t frames,
                      float g, LoudestMagnitude& loudest) noexcept;
// Eight mono inputs into eight consecutive channels of an interleaved output with `stride`
// samples per frame (destination points at the first of them), every sample times g.
void joinEightScaled(const float* const sources[8], float* destination, std::size_t stride, std::size_t frames,
                     float g, LoudestMagnitude& loudest) noexcept;
// The same for sixteen consecutive channels and sixteen mono outputs, and for sixteen mono
// inputs and sixteen consecutive channels.
void splitSixteenScaled(const float* source, std::size_t stride, float* const destinations[16], std::size_t frames,
                        float g, LoudestMagnitude& loudest) noexcept;
void joinSixteenScaled(const float* const sources[16], float* destination, std::size_t stride, std::size_t frames,
                       float g, LoudestMagnitude& loudest) noexcept;

}  // namespace quorrel
