#pragma once

// Wide kernels for the render's settled gain below the limiter: scaling mono buffers into mono
// buffers, deinterleaving an interleaved buffer into mono buffers and interleaving mono buffers
// into one, scaling every sample by one gain. Written with explicit vector instructions for the
// CPUs that have them; the build picks the implementation for its target (src/platform/cpu/),
// and the render keeps its own portable loops for every other CPU. Each kernel gives the bits
// the render's portable loops give. Real-time safe: no allocation, no lock.

#include <cstddef>
#include <cstdint>

namespace quorrel::platform {

// The loudest input magnitude a kernel has read, as integer bits (for finite values the integer
// order is the float order). With skipNaN a NaN sample counts as silent, otherwise as loud. Once
// the loudest magnitude exceeds enoughBits the kernel stops looking and only scales; the bits
// then only tell that it did.
struct LoudestMagnitude {
  std::int32_t bits = 0;
  bool skipNaN = true;
  std::int32_t enoughBits = INT32_MAX;
};

// The kernels, one function each.
struct WideRenderKernels {
  // A mono input into a mono output, every sample times g.
  void (*scaleMono)(const float* source, float* destination, std::size_t frames, float g,
                    LoudestMagnitude& loudest) noexcept;
  // Two mono inputs into two mono outputs, every sample times g.
  void (*scaleMonoPair)(const float* const sources[2], float* const destinations[2], std::size_t frames, float g,
                        LoudestMagnitude& loudest) noexcept;
  // A stereo interleaved input into two mono outputs, every sample times g.
  void (*splitStereo)(const float* source, float* left, float* right, std::size_t frames, float g,
                      LoudestMagnitude& loudest) noexcept;
  // Two mono inputs into one stereo interleaved output, every sample times g.
  void (*joinStereo)(const float* left, const float* right, float* destination, std::size_t frames, float g,
                     LoudestMagnitude& loudest) noexcept;
  // Eight consecutive channels of an interleaved input with `stride` samples per frame (source
  // points at the first of them) into eight mono outputs, every sample times g.
  void (*splitEight)(const float* source, std::size_t stride, float* const destinations[8], std::size_t frames,
                     float g, LoudestMagnitude& loudest) noexcept;
  // Eight mono inputs into eight consecutive channels of an interleaved output with `stride`
  // samples per frame (destination points at the first of them), every sample times g.
  void (*joinEight)(const float* const sources[8], float* destination, std::size_t stride, std::size_t frames,
                    float g, LoudestMagnitude& loudest) noexcept;
  // The same for sixteen consecutive channels and sixteen mono outputs, and for sixteen mono
  // inputs and sixteen consecutive channels.
  void (*splitSixteen)(const float* source, std::size_t stride, float* const destinations[16], std::size_t frames,
                       float g, LoudestMagnitude& loudest) noexcept;
  void (*joinSixteen)(const float* const sources[16], float* destination, std::size_t stride, std::size_t frames,
                      float g, LoudestMagnitude& loudest) noexcept;
};

// The wide kernels this build and this CPU run, or null when the build has none for its target
// or the CPU lacks their instructions. Any thread; the first call asks the CPU, so make it
// before real-time work starts.
const WideRenderKernels* wideRenderKernels() noexcept;

}  // namespace quorrel::platform
