#include "platform/render_kernels.h"

// Everything in this file runs on the real-time I/O thread. Real-time safe: no allocation, no
// lock, no logging.

#include <algorithm>
#include <bit>
#include <type_traits>

// The kernels are written for AVX-512 and built for it in this file only, whatever the rest of
// the program targets; a CPU without it gets no kernels from wideRenderKernels and never calls
// them. The build takes this file for GCC on x86-64 (src/platform/CMakeLists.txt).
#include <immintrin.h>

namespace quorrel::platform {

namespace {

constexpr std::int32_t kMagnitudeMask = 0x7fffffff;
constexpr std::int32_t kInfinityBits = 0x7f800000;

}  // namespace

#pragma GCC push_options
#pragma GCC target("avx512f")

namespace {

using TrackTag = std::true_type;
using SkipTag = std::false_type;

// One sample at a time, for the frames after the last whole block.
void trackSample(LoudestMagnitude& loudest, float x) noexcept {
  if (loudest.bits > loudest.enoughBits) return;
  std::int32_t magnitude = std::bit_cast<std::int32_t>(x) & kMagnitudeMask;
  if (loudest.skipNaN && magnitude > kInfinityBits) magnitude = 0;
  loudest.bits = std::max(loudest.bits, magnitude);
}

// The loudest magnitude of sixteen samples folded into an accumulator of sixteen lanes.
template <bool kSkipNaN>
[[gnu::always_inline]] inline void trackVector(__m512i& loudest, __m512 samples) noexcept {
  const __m512i magnitude = _mm512_and_si512(_mm512_castps_si512(samples), _mm512_set1_epi32(kMagnitudeMask));
  if constexpr (kSkipNaN) {
    const __mmask16 ordered = _mm512_cmple_epi32_mask(magnitude, _mm512_set1_epi32(kInfinityBits));
    loudest = _mm512_mask_max_epi32(loudest, ordered, loudest, magnitude);
  } else {
    loudest = _mm512_max_epi32(loudest, magnitude);
  }
}

// Runs block(f, accumulator, track, skipNaN) over the whole blocks of kWidth frames: tracking
// the input until a block takes the loudest magnitude beyond enough (one mask compare per block),
// then without looking. The lanes are reduced only when no block did. Returns the frames covered.
template <std::size_t kWidth, class Block>
[[gnu::always_inline]] inline std::size_t runBlocks(std::size_t frames, LoudestMagnitude& loudest,
                                                    Block block) noexcept {
  const std::size_t whole = frames - frames % kWidth;
  std::size_t f = 0;
  const auto look = [&](auto skipNaN) {
    const __m512i enough = _mm512_set1_epi32(loudest.enoughBits);
    __m512i accumulator = _mm512_setzero_si512();
    while (f < whole) {
      block(f, accumulator, TrackTag{}, skipNaN);
      f += kWidth;
      if (_mm512_cmpgt_epi32_mask(accumulator, enough) != 0) {
        // Enough is all the caller asks for; the lanes need no reduction.
        loudest.bits = std::max(loudest.bits, loudest.enoughBits + 1);
        return;
      }
    }
    loudest.bits = std::max(loudest.bits, _mm512_reduce_max_epi32(accumulator));
  };
  if (loudest.bits <= loudest.enoughBits) loudest.skipNaN ? look(std::true_type{}) : look(std::false_type{});
  __m512i unused = _mm512_setzero_si512();
  // Two blocks a round: with one, the loop's own instructions hold back a short buffer's stores.
#pragma GCC unroll 2
  for (; f < whole; f += kWidth) block(f, unused, SkipTag{}, std::false_type{});
  return whole;
}

template <class Track, class SkipNaN>
[[gnu::always_inline]] inline void track(__m512i& accumulator, __m512 samples, Track, SkipNaN) noexcept {
  if constexpr (Track::value) trackVector<SkipNaN::value>(accumulator, samples);
}

// The same for eight samples, widened with zeros (a zero never raises the loudest magnitude).
template <class Track, class SkipNaN>
[[gnu::always_inline]] inline void track(__m512i& accumulator, __m256 samples, Track t, SkipNaN s) noexcept {
  if constexpr (Track::value) track(accumulator, _mm512_zextps256_ps512(samples), t, s);
}

// The loudest magnitude of the samples of a last, partial block, loaded with zeros in the lanes
// beyond them.
template <class... Vectors>
[[gnu::always_inline]] inline void trackTail(LoudestMagnitude& loudest, Vectors... samples) noexcept {
  if (loudest.bits > loudest.enoughBits) return;
  __m512i accumulator = _mm512_setzero_si512();
  if (loudest.skipNaN) {
    (trackVector<true>(accumulator, samples), ...);
  } else {
    (trackVector<false>(accumulator, samples), ...);
  }
  loudest.bits = std::max(loudest.bits, _mm512_reduce_max_epi32(accumulator));
}

// The lanes of a vector that the first `count` of its samples fill (count at most 16).
[[gnu::always_inline]] inline __mmask16 firstLanes(std::size_t count) noexcept {
  return static_cast<__mmask16>((std::uint32_t{1} << count) - 1);
}

// Transposes four rows of four in each 128-bit lane of a, b, c, d in place.
[[gnu::always_inline]] inline void transposeLanes(__m256& a, __m256& b, __m256& c, __m256& d) noexcept {
  const __m256 ab0 = _mm256_unpacklo_ps(a, b);
  const __m256 cd0 = _mm256_unpacklo_ps(c, d);
  const __m256 ab1 = _mm256_unpackhi_ps(a, b);
  const __m256 cd1 = _mm256_unpackhi_ps(c, d);
  a = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(1, 0, 1, 0));
  b = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(3, 2, 3, 2));
  c = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(1, 0, 1, 0));
  d = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(3, 2, 3, 2));
}

// Two 128-bit halves from memory, the first in the low lane.
[[gnu::always_inline]] inline __m256 loadHalves(const float* low, const float* high) noexcept {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}

}  // namespace

namespace {

[[gnu::always_inline]] inline void scaleMonoWide(const float* source, float* destination, std::size_t frames,
                                                 float g, LoudestMagnitude& loudest) noexcept {
  const __m512 gain = _mm512_set1_ps(g);
  const std::size_t covered =
      runBlocks<16>(frames, loudest, [&](std::size_t f, __m512i& accumulator, auto t, auto s) {
        const __m512 x = _mm512_loadu_ps(source + f);
        track(accumulator, x, t, s);
        _mm512_storeu_ps(destination + f, _mm512_mul_ps(x, gain));
      });
  // The last frames of a partial block under a mask.
  if (covered == frames) return;
  const __mmask16 lanes = firstLanes(frames - covered);
  const __m512 x = _mm512_maskz_loadu_ps(lanes, source + covered);
  trackTail(loudest, x);
  _mm512_mask_storeu_ps(destination + covered, lanes, _mm512_mul_ps(x, gain));
}

// Two mono inputs into two mono outputs in one pass, so that both share one look at the input.
[[gnu::always_inline]] inline void scaleMonoPairWide(const float* const sources[2], float* const destinations[2],
                                                     std::size_t frames, float g, LoudestMagnitude& loudest) noexcept {
  const __m512 gain = _mm512_set1_ps(g);
  const float* first = sources[0];
  const float* second = sources[1];
  float* firstOut = destinations[0];
  float* secondOut = destinations[1];
  const std::size_t covered =
      runBlocks<16>(frames, loudest, [&](std::size_t f, __m512i& accumulator, auto t, auto s) {
        const __m512 x = _mm512_loadu_ps(first + f);
        const __m512 y = _mm512_loadu_ps(second + f);
        track(accumulator, x, t, s);
        track(accumulator, y, t, s);
        _mm512_storeu_ps(firstOut + f, _mm512_mul_ps(x, gain));
        _mm512_storeu_ps(secondOut + f, _mm512_mul_ps(y, gain));
      });
  if (covered == frames) return;
  const __mmask16 lanes = firstLanes(frames - covered);
  const __m512 x = _mm512_maskz_loadu_ps(lanes, first + covered);
  const __m512 y = _mm512_maskz_loadu_ps(lanes, second + covered);
  trackTail(loudest, x, y);
  _mm512_mask_storeu_ps(firstOut + covered, lanes, _mm512_mul_ps(x, gain));
  _mm512_mask_storeu_ps(secondOut + covered, lanes, _mm512_mul_ps(y, gain));
}

[[gnu::always_inline]] inline void splitStereoWide(const float* source, float* left, float* right,
                                                   std::size_t frames, float g, LoudestMagnitude& loudest) noexcept {
  const __m512 gain = _mm512_set1_ps(g);
  const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const std::size_t covered =
      runBlocks<16>(frames, loudest, [&](std::size_t f, __m512i& accumulator, auto t, auto s) {
        const __m512 first = _mm512_loadu_ps(source + 2 * f);
        const __m512 second = _mm512_loadu_ps(source + 2 * f + 16);
        track(accumulator, first, t, s);
        track(accumulator, second, t, s);
        _mm512_storeu_ps(left + f, _mm512_mul_ps(_mm512_permutex2var_ps(first, evens, second), gain));
        _mm512_storeu_ps(right + f, _mm512_mul_ps(_mm512_permutex2var_ps(first, odds, second), gain));
      });
  // The last frames of a partial block: their samples fill the first vector and then the second.
  if (covered == frames) return;
  const std::size_t rest = frames - covered;
  const __m512 first = _mm512_maskz_loadu_ps(firstLanes(std::min<std::size_t>(2 * rest, 16)), source + 2 * covered);
  const __m512 second = _mm512_maskz_loadu_ps(firstLanes(2 * rest - std::min<std::size_t>(2 * rest, 16)),
                                              source + 2 * covered + 16);
  trackTail(loudest, first, second);
  const __mmask16 lanes = firstLanes(rest);
  _mm512_mask_storeu_ps(left + covered, lanes, _mm512_mul_ps(_mm512_permutex2var_ps(first, evens, second), gain));
  _mm512_mask_storeu_ps(right + covered, lanes, _mm512_mul_ps(_mm512_permutex2var_ps(first, odds, second), gain));
}

[[gnu::always_inline]] inline void joinStereoWide(const float* left, const float* right, float* destination,
                                                  std::size_t frames, float g, LoudestMagnitude& loudest) noexcept {
  const __m512 gain = _mm512_set1_ps(g);
  const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const std::size_t covered =
      runBlocks<16>(frames, loudest, [&](std::size_t f, __m512i& accumulator, auto t, auto s) {
        const __m512 l = _mm512_loadu_ps(left + f);
        const __m512 r = _mm512_loadu_ps(right + f);
        track(accumulator, l, t, s);
        track(accumulator, r, t, s);
        const __m512 scaledLeft = _mm512_mul_ps(l, gain);
        const __m512 scaledRight = _mm512_mul_ps(r, gain);
        _mm512_storeu_ps(destination + 2 * f, _mm512_permutex2var_ps(scaledLeft, low, scaledRight));
        _mm512_storeu_ps(destination + 2 * f + 16, _mm512_permutex2var_ps(scaledLeft, high, scaledRight));
      });
  // The last frames of a partial block: their samples fill the first vector and then the second.
  if (covered == frames) return;
  const std::size_t rest = frames - covered;
  const __mmask16 lanes = firstLanes(rest);
  const __m512 l = _mm512_maskz_loadu_ps(lanes, left + covered);
  const __m512 r = _mm512_maskz_loadu_ps(lanes, right + covered);
  trackTail(loudest, l, r);
  const __m512 scaledLeft = _mm512_mul_ps(l, gain);
  const __m512 scaledRight = _mm512_mul_ps(r, gain);
  float* out = destination + 2 * covered;
  _mm512_mask_storeu_ps(out, firstLanes(std::min<std::size_t>(2 * rest, 16)),
                        _mm512_permutex2var_ps(scaledLeft, low, scaledRight));
  _mm512_mask_storeu_ps(out + 16, firstLanes(2 * rest - std::min<std::size_t>(2 * rest, 16)),
                        _mm512_permutex2var_ps(scaledLeft, high, scaledRight));
}

// Eight frames by eight channels at a time: each row is loaded as two halves so that the
// 128-bit lanes already hold frames i and i + 4, and a transpose within the lanes finishes it.
[[gnu::always_inline]] inline void splitEightWide(const float* source, std::size_t stride,
                                                  float* const destinations[8], std::size_t frames, float g,
                                                  LoudestMagnitude& loudest) noexcept {
  const __m256 gain = _mm256_set1_ps(g);
  const std::size_t covered =
      runBlocks<8>(frames, loudest, [&](std::size_t f, __m512i& accumulator, auto t, auto s) {
        const float* row = source + f * stride;
        __m256 low[4];
        __m256 high[4];
        for (std::size_t i = 0; i < 4; ++i) {
          low[i] = loadHalves(row + i * stride, row + (i + 4) * stride);
          high[i] = loadHalves(row + i * stride + 4, row + (i + 4) * stride + 4);
          track(accumulator, low[i], t, s);
          track(accumulator, high[i], t, s);
        }
        transposeLanes(low[0], low[1], low[2], low[3]);
        transposeLanes(high[0], high[1], high[2], high[3]);
        for (std::size_t c = 0; c < 4; ++c) {
          _mm256_storeu_ps(destinations[c] + f, _mm256_mul_ps(low[c], gain));
          _mm256_storeu_ps(destinations[c + 4] + f, _mm256_mul_ps(high[c], gain));
        }
      });
  for (std::size_t f = covered; f < frames; ++f) {
    for (std::size_t c = 0; c < 8; ++c) {
      const float x = source[f * stride + c];
      trackSample(loudest, x);
      destinations[c][f] = g * x;
    }
  }
}

// The reverse of splitEightWide: the transpose within the lanes leaves frame i in the low lanes
// and frame i + 4 in the high lanes, stored as halves.
[[gnu::always_inline]] inline void joinEightWide(const float* const sources[8], float* destination,
                                                 std::size_t stride, std::size_t frames, float g,
                                                 LoudestMagnitude& loudest) noexcept {
  const __m256 gain = _mm256_set1_ps(g);
  const std::size_t covered =
      runBlocks<8>(frames, loudest, [&](std::size_t f, __m512i& accumulator, auto t, auto s) {
        __m256 first[4];
        __m256 second[4];
        for (std::size_t c = 0; c < 4; ++c) {
          first[c] = _mm256_loadu_ps(sources[c] + f);
          second[c] = _mm256_loadu_ps(sources[c + 4] + f);
          track(accumulator, first[c], t, s);
          track(accumulator, second[c], t, s);
          first[c] = _mm256_mul_ps(first[c], gain);
          second[c] = _mm256_mul_ps(second[c], gain);
        }
        transposeLanes(first[0], first[1], first[2], first[3]);
        transposeLanes(second[0], second[1], second[2], second[3]);
        float* row = destination + f * stride;
        for (std::size_t i = 0; i < 4; ++i) {
          _mm_storeu_ps(row + i * stride, _mm256_castps256_ps128(first[i]));
          _mm_storeu_ps(row + i * stride + 4, _mm256_castps256_ps128(second[i]));
          _mm_storeu_ps(row + (i + 4) * stride, _mm256_extractf128_ps(first[i], 1));
          _mm_storeu_ps(row + (i + 4) * stride + 4, _mm256_extractf128_ps(second[i], 1));
        }
      });
  for (std::size_t f = covered; f < frames; ++f) {
    for (std::size_t c = 0; c < 8; ++c) {
      const float x = sources[c][f];
      trackSample(loudest, x);
      destination[f * stride + c] = g * x;
    }
  }
}

// Transposes sixteen vectors of sixteen in place: lane t of rows[r] moves to lane r of rows[t].
// The pairs and quads of rows are interleaved within the 128-bit lanes, then the lanes are
// transposed. Not forced inline, since GCC 12 then warns about the placeholder operand inside its
// own shuffle intrinsics; the inliner inlines it all the same.
inline void transposeSixteen(__m512 (&rows)[16]) noexcept {
  // Pairs of rows: lane j of pairs[2k] holds rows 2k, 2k + 1 of columns 4j, 4j + 1, and of
  // pairs[2k + 1] those of columns 4j + 2, 4j + 3.
  __m512 pairs[16];
  for (std::size_t r = 0; r < 16; r += 2) {
    pairs[r] = _mm512_unpacklo_ps(rows[r], rows[r + 1]);
    pairs[r + 1] = _mm512_unpackhi_ps(rows[r], rows[r + 1]);
  }
  // Quads of rows: lane j of quads[m][k] holds rows 4k to 4k + 3 of column 4j + m.
  __m512 quads[4][4];
  for (std::size_t k = 0; k < 4; ++k) {
    const __m512* p = pairs + 4 * k;
    quads[0][k] = _mm512_shuffle_ps(p[0], p[2], _MM_SHUFFLE(1, 0, 1, 0));
    quads[1][k] = _mm512_shuffle_ps(p[0], p[2], _MM_SHUFFLE(3, 2, 3, 2));
    quads[2][k] = _mm512_shuffle_ps(p[1], p[3], _MM_SHUFFLE(1, 0, 1, 0));
    quads[3][k] = _mm512_shuffle_ps(p[1], p[3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  // Lane j of the four quads of column offset m is column 4j + m.
  for (std::size_t m = 0; m < 4; ++m) {
    const __m512* q = quads[m];
    const __m512 lowOf01 = _mm512_shuffle_f32x4(q[0], q[1], _MM_SHUFFLE(1, 0, 1, 0));
    const __m512 lowOf23 = _mm512_shuffle_f32x4(q[2], q[3], _MM_SHUFFLE(1, 0, 1, 0));
    const __m512 highOf01 = _mm512_shuffle_f32x4(q[0], q[1], _MM_SHUFFLE(3, 2, 3, 2));
    const __m512 highOf23 = _mm512_shuffle_f32x4(q[2], q[3], _MM_SHUFFLE(3, 2, 3, 2));
    rows[m] = _mm512_shuffle_f32x4(lowOf01, lowOf23, _MM_SHUFFLE(2, 0, 2, 0));
    rows[m + 4] = _mm512_shuffle_f32x4(lowOf01, lowOf23, _MM_SHUFFLE(3, 1, 3, 1));
    rows[m + 8] = _mm512_shuffle_f32x4(highOf01, highOf23, _MM_SHUFFLE(2, 0, 2, 0));
    rows[m + 12] = _mm512_shuffle_f32x4(highOf01, highOf23, _MM_SHUFFLE(3, 1, 3, 1));
  }
}

// Sixteen consecutive channels of an interleaved input into sixteen mono outputs, sixteen frames
// at a time: each frame's sixteen channels are one load, and the transpose leaves sixteen frames
// of one channel in each vector. Every input row and every output store is one whole vector.
[[gnu::always_inline]] inline void splitSixteenWide(const float* source, std::size_t stride,
                                                    float* const destinations[16], std::size_t frames, float g,
                                                    LoudestMagnitude& loudest) noexcept {
  const __m512 gain = _mm512_set1_ps(g);
  const std::size_t covered =
      runBlocks<16>(frames, loudest, [&](std::size_t f, __m512i& accumulator, auto t, auto s) {
        __m512 rows[16];
        for (std::size_t r = 0; r < 16; ++r) {
          const __m512 x = _mm512_loadu_ps(source + (f + r) * stride);
          track(accumulator, x, t, s);
          rows[r] = _mm512_mul_ps(x, gain);
        }
        transposeSixteen(rows);
        for (std::size_t c = 0; c < 16; ++c) _mm512_storeu_ps(destinations[c] + f, rows[c]);
      });
  for (std::size_t f = covered; f < frames; ++f) {
    for (std::size_t c = 0; c < 16; ++c) {
      const float x = source[f * stride + c];
      trackSample(loudest, x);
      destinations[c][f] = g * x;
    }
  }
}

// The reverse: sixteen mono inputs into sixteen consecutive channels of an interleaved output,
// one whole frame of the sixteen channels in each store.
[[gnu::always_inline]] inline void joinSixteenWide(const float* const sources[16], float* destination,
                                                   std::size_t stride, std::size_t frames, float g,
                                                   LoudestMagnitude& loudest) noexcept {
  const __m512 gain = _mm512_set1_ps(g);
  const std::size_t covered =
      runBlocks<16>(frames, loudest, [&](std::size_t f, __m512i& accumulator, auto t, auto s) {
        __m512 channels[16];
        for (std::size_t c = 0; c < 16; ++c) {
          const __m512 x = _mm512_loadu_ps(sources[c] + f);
          track(accumulator, x, t, s);
          channels[c] = _mm512_mul_ps(x, gain);
        }
        transposeSixteen(channels);
        for (std::size_t r = 0; r < 16; ++r) _mm512_storeu_ps(destination + (f + r) * stride, channels[r]);
      });
  for (std::size_t f = covered; f < frames; ++f) {
    for (std::size_t c = 0; c < 16; ++c) {
      const float x = sources[c][f];
      trackSample(loudest, x);
      destination[f * stride + c] = g * x;
    }
  }
}

}  // namespace

// The entry points, each with its kernel inlined, built for AVX-512 like the kernels.
namespace {

void scaleMono(const float* source, float* destination, std::size_t frames, float g,
               LoudestMagnitude& loudest) noexcept {
  scaleMonoWide(source, destination, frames, g, loudest);
}
void scaleMonoPair(const float* const sources[2], float* const destinations[2], std::size_t frames, float g,
                   LoudestMagnitude& loudest) noexcept {
  scaleMonoPairWide(sources, destinations, frames, g, loudest);
}
void splitStereo(const float* source, float* left, float* right, std::size_t frames, float g,
                 LoudestMagnitude& loudest) noexcept {
  splitStereoWide(source, left, right, frames, g, loudest);
}
void joinStereo(const float* left, const float* right, float* destination, std::size_t frames, float g,
                LoudestMagnitude& loudest) noexcept {
  joinStereoWide(left, right, destination, frames, g, loudest);
}
void splitEight(const float* source, std::size_t stride, float* const destinations[8], std::size_t frames, float g,
                LoudestMagnitude& loudest) noexcept {
  splitEightWide(source, stride, destinations, frames, g, loudest);
}
void joinEight(const float* const sources[8], float* destination, std::size_t stride, std::size_t frames, float g,
               LoudestMagnitude& loudest) noexcept {
  joinEightWide(sources, destination, stride, frames, g, loudest);
}
void splitSixteen(const float* source, std::size_t stride, float* const destinations[16], std::size_t frames,
                  float g, LoudestMagnitude& loudest) noexcept {
  splitSixteenWide(source, stride, destinations, frames, g, loudest);
}
void joinSixteen(const float* const sources[16], float* destination, std::size_t stride, std::size_t frames,
                 float g, LoudestMagnitude& loudest) noexcept {
  joinSixteenWide(sources, destination, stride, frames, g, loudest);
}

}  // namespace

#pragma GCC pop_options

namespace {

constexpr WideRenderKernels kAvx512Kernels{scaleMono,  scaleMonoPair, splitStereo,  joinStereo,
                                           splitEight, joinEight,     splitSixteen, joinSixteen};

}  // namespace

// The CPU is asked directly, once.
const WideRenderKernels* wideRenderKernels() noexcept {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
  }();
  return available ? &kAvx512Kernels : nullptr;
}

}  // namespace quorrel::platform
