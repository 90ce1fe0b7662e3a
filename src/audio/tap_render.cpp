#include "audio/tap_render.h"

#include "platform/render_kernels.h"

// Everything in this file runs on the real-time I/O thread. Real-time safe: no allocation, no
// lock, no logging, no text.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace quorrel {

namespace {

using platform::AudioBuffer;
using platform::AudioBufferList;
using platform::LoudestMagnitude;
using platform::WideRenderKernels;

constexpr std::uint64_t kBytesPerSample = sizeof(float);
constexpr std::int32_t kMagnitudeMask = 0x7fffffff;
constexpr std::int32_t kInfinityBits = 0x7f800000;

constexpr std::int32_t kLiveAudioThresholdBits = std::bit_cast<std::int32_t>(kLiveAudioThreshold);

// The magnitude of a sample as integer bits: for finite values and infinity the integer order is
// the float order. NaN (above infinity) is skipped, as std::max would skip it.
std::int32_t magnitudeBits(float x) noexcept {
  const std::int32_t magnitude = std::bit_cast<std::int32_t>(x) & kMagnitudeMask;
  return magnitude > kInfinityBits ? 0 : magnitude;
}

// The exact input peak, needed until the first audible buffer has been reported. Kept as bits
// because an integer maximum vectorises where a float maximum does not.
struct ExactPeak {
  // The peak needs every sample.
  static constexpr bool kSettledOnceAudible = false;
  std::int32_t bits = 0;
  void track(float x) noexcept { bits = std::max(bits, magnitudeBits(x)); }
  void merge(const ExactPeak& other) noexcept { bits = std::max(bits, other.bits); }
  float value() const noexcept { return std::bit_cast<float>(bits); }
  bool isAudible() const noexcept { return bits > kLiveAudioThresholdBits; }
  LoudestMagnitude loudest() const noexcept { return {bits, true, INT32_MAX}; }
  void absorb(const LoudestMagnitude& seen) noexcept { bits = std::max(bits, seen.bits); }
};

// Afterwards only "was anything audible" matters (for the bridge monitor), which the loudest
// magnitude answers without the NaN test; here a NaN sample counts as loud.
struct AudibleFlag {
  // Once one sample was loud, no other can change the answer.
  static constexpr bool kSettledOnceAudible = true;
  std::int32_t loudestBits = 0;
  void track(float x) noexcept { loudestBits = std::max(loudestBits, std::bit_cast<std::int32_t>(x) & kMagnitudeMask); }
  void merge(const AudibleFlag& other) noexcept { loudestBits = std::max(loudestBits, other.loudestBits); }
  bool isAudible() const noexcept { return loudestBits > kLiveAudioThresholdBits; }
  LoudestMagnitude loudest() const noexcept { return {loudestBits, false, kLiveAudioThresholdBits}; }
  void absorb(const LoudestMagnitude& seen) noexcept { loudestBits = std::max(loudestBits, seen.bits); }
};

// The samples a mono loop looks at before it asks whether it has seen an audible one.
constexpr std::size_t kAudibleStretch = 64;

std::uint32_t channelsOf(const AudioBuffer& buffer) noexcept {
  return buffer.mNumberChannels == 0 ? 1 : buffer.mNumberChannels;
}

// Whole frames the buffer holds with the given channels. Samples first, so that no product
// overflows; mono and stereo buffers need no division.
std::uint32_t framesIn(const AudioBuffer& buffer, std::uint32_t channels) noexcept {
  const auto samples = static_cast<std::uint32_t>(buffer.mDataByteSize / kBytesPerSample);
  return channels == 1 ? samples : channels == 2 ? samples / 2 : samples / channels;
}

const float* samplesOf(const AudioBuffer& buffer) noexcept { return static_cast<const float*>(buffer.mData); }
float* samplesOf(AudioBuffer& buffer) noexcept { return static_cast<float*>(buffer.mData); }

// The knee's tanh, computed in double as expm1(2a) / (expm1(2a) + 2) for a = |t| and rounded
// once to float; the double result is far more accurate than the float rounding needs, so the
// float is the correctly rounded tanh (checked over every float the knee can receive). Written
// without branches so that the sample loops vectorise.
constexpr double kLn2Hi = 0x1.62e42fee00000p-1;  // k * kLn2Hi is exact for the k used here
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
constexpr double kInvLn2 = 0x1.71547652b82fep0;
constexpr double kRoundingShifter = 0x1.8p52;  // adding it rounds to an integer kept in the low bits
constexpr double kSaturatedTwiceA = 2.0 * static_cast<double>(kTanhSaturation);

[[gnu::always_inline]] inline float tanhOfMagnitude(float a) noexcept {
  const double u = std::min(2.0 * static_cast<double>(a), kSaturatedTwiceA);  // NaN stays NaN
  // u = k ln2 + r with |r| <= ln2 / 2.
  const double shifted = u * kInvLn2 + kRoundingShifter;
  const double k = shifted - kRoundingShifter;
  const double r = (u - k * kLn2Hi) - k * kLn2Lo;
  // expm1(r) by its Taylor series up to r^13 (truncation below 1e-16 relative), evaluated in
  // Estrin's scheme for a short dependency chain.
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double low = (0.5 + r * (1.0 / 6.0)) + r2 * (1.0 / 24.0 + r * (1.0 / 120.0));
  const double mid = (1.0 / 720.0 + r * (1.0 / 5040.0)) + r2 * (1.0 / 40320.0 + r * (1.0 / 362880.0));
  const double high = (1.0 / 3628800.0 + r * (1.0 / 39916800.0)) + r2 * (1.0 / 479001600.0 + r * (1.0 / 6227020800.0));
  const double p = r + r2 * (low + r4 * (mid + r4 * high));
  // 2^k from the integer in the shifter's low bits; expm1(u) = 2^k expm1(r) + (2^k - 1).
  const double scale = std::bit_cast<double>((std::bit_cast<std::uint64_t>(shifted) + 1023) << 52);
  const double e = scale * p + (scale - 1.0);
  const float tanh = static_cast<float>(e / (e + 2.0));
  return a >= kTanhSaturation ? 1.0f : tanh;
}

inline float kneeTanhInline(float t) noexcept { return std::copysign(tanhOfMagnitude(std::fabs(t)), t); }

// The soft limiter without branches: the knee is computed for every sample and selected where
// the magnitude is above the threshold. Mirrors exactly, since every step rounds symmetrically.
// Always inlined, as the knee's tanh: a call in a sample loop would keep it from vectorising.
[[gnu::always_inline]] inline float softLimitInline(float y) noexcept {
  const float a = std::fabs(y);
  const float bent = kLimiterThreshold + kLimiterKnee * tanhOfMagnitude((a - kLimiterThreshold) / kLimiterKnee);
  return a > kLimiterThreshold ? std::copysign(bent, y) : y;
}

// One sample at gain g; the caller has decided whether g engages the limiter, so a loop at a
// gain below it computes no knee at all.
template <bool kLimit>
[[gnu::always_inline]] inline float gained(float x, float g) noexcept {
  const float y = g * x;
  return kLimit ? softLimitInline(y) : y;
}

bool engagesLimiter(float g) noexcept { return g > kLimiterEngageGain; }

// The sample loops are built for AVX-512 and AVX2 as well as the baseline and picked at load
// time where the toolchain supports it: the build defines QUORREL_WIDE_CLONES as the attribute
// that asks for the clones, or as nothing (src/audio/CMakeLists.txt). The file is compiled
// without contraction, so no clone fuses a multiply and an add and every clone computes the same
// bits.

// Frames whose gains the glide computes ahead of the sample loops, on the stack.
constexpr std::uint32_t kGainBlockFrames = 256;

// The gain of every frame of a run at a constant gain; indexed and offset like the array of a
// glide's gains, so that the same sample loops serve both.
struct ConstantGain {
  float g;
  float operator[](std::size_t) const noexcept { return g; }
  ConstantGain operator+(std::size_t) const noexcept { return *this; }
};

// The sample loops. Each runs over contiguous runs of one buffer or of a pair of buffers with
// the gain of frame f in gains[f], so that it vectorises; whether the limiter is on is decided
// by the caller for the whole run. The peak is gathered in a local.

// Mono: one sample per gain.
template <bool kLimit, class Gains, class Peak>
[[gnu::always_inline]] inline void glideMonoBody(const float* source, float* destination, std::size_t frames, Gains gains,
                          Peak& peak) noexcept {
  Peak local = peak;  // what earlier runs saw: an audible one ends the looking at once
  if constexpr (kLimit) {
    for (std::size_t f = 0; f < frames; ++f) {
      const float x = source[f];
      local.track(x);
      destination[f] = softLimitInline(gains[f] * x);
    }
  } else {
    std::size_t f = 0;
    if constexpr (Peak::kSettledOnceAudible) {
      // Only whether anything was audible is asked: once a stretch was, the rest is copied
      // without looking.
      while (f < frames && !local.isAudible()) {
        const std::size_t end = std::min(frames, f + kAudibleStretch);
        for (; f < end; ++f) {
          local.track(source[f]);
          destination[f] = gains[f] * source[f];
        }
      }
    }
    // Unrolled: a block this short is bound by the loop's own instructions as much as by its
    // stores.
#pragma GCC unroll 4
    for (; f < frames; ++f) {
      const float x = source[f];
      if constexpr (!Peak::kSettledOnceAudible) local.track(x);
      destination[f] = gains[f] * x;
    }
  }
  peak.merge(local);
}

// Stereo interleaved on both sides: two samples per gain.
template <bool kLimit, class Gains, class Peak>
[[gnu::always_inline]] inline void glideStereoBody(const float* source, float* destination, std::size_t frames, Gains gains,
                            Peak& peak) noexcept {
  Peak local;
  for (std::size_t f = 0; f < frames; ++f) {
    const float left = source[2 * f];
    const float right = source[2 * f + 1];
    local.track(left);
    local.track(right);
    destination[2 * f] = gained<kLimit>(left, gains[f]);
    destination[2 * f + 1] = gained<kLimit>(right, gains[f]);
  }
  peak.merge(local);
}

// Interleaved with the same channels on both sides: `channels` samples per gain, the loop over
// the channels of a frame vectorised.
template <bool kLimit, class Gains, class Peak>
[[gnu::always_inline]] inline void glideFramesBody(const float* source, float* destination, std::size_t frames, std::uint32_t channels,
                            Gains gains, Peak& peak) noexcept {
  Peak local;
  for (std::size_t f = 0; f < frames; ++f) {
    const float* from = source + f * channels;
    float* to = destination + f * channels;
    const float g = gains[f];
    for (std::uint32_t c = 0; c < channels; ++c) {
      local.track(from[c]);
      to[c] = gained<kLimit>(from[c], g);
    }
  }
  peak.merge(local);
}

// One channel of an interleaved input into a mono output, or the reverse.
template <bool kLimit, class Gains, class Peak>
[[gnu::always_inline]] inline void strideRunBody(const float* source, std::size_t sourceStride, float* destination,
                          std::size_t destinationStride, std::size_t frames, Gains gains, Peak& peak) noexcept {
  Peak local;
  for (std::size_t f = 0; f < frames; ++f) {
    const float x = source[f * sourceStride];
    local.track(x);
    destination[f * destinationStride] = gained<kLimit>(x, gains[f]);
  }
  peak.merge(local);
}

// A stereo input split into two mono outputs.
template <bool kLimit, class Gains, class Peak>
[[gnu::always_inline]] inline void splitStereoBody(const float* source, float* left, float* right, std::size_t frames, Gains gains,
                            Peak& peak) noexcept {
  Peak local;
  for (std::size_t f = 0; f < frames; ++f) {
    const float l = source[2 * f];
    const float r = source[2 * f + 1];
    local.track(l);
    local.track(r);
    left[f] = gained<kLimit>(l, gains[f]);
    right[f] = gained<kLimit>(r, gains[f]);
  }
  peak.merge(local);
}

// Two mono inputs joined into one stereo output.
template <bool kLimit, class Gains, class Peak>
[[gnu::always_inline]] inline void joinStereoBody(const float* left, const float* right, float* destination, std::size_t frames,
                           Gains gains, Peak& peak) noexcept {
  Peak local;
  for (std::size_t f = 0; f < frames; ++f) {
    const float l = left[f];
    const float r = right[f];
    local.track(l);
    local.track(r);
    destination[2 * f] = gained<kLimit>(l, gains[f]);
    destination[2 * f + 1] = gained<kLimit>(r, gains[f]);
  }
  peak.merge(local);
}

// The cloned entry points, one per kind of gain and of peak, each choosing its loop by `limit`.
// The parameters and arguments after the gains are given in parentheses. The bodies are always
// inlined into them: a body left out of line is built for the baseline only.
#define QUORREL_UNPARENTHESIZED(...) __VA_ARGS__
#define QUORREL_SAMPLE_LOOP_FOR(name, body, Gains, Peak, params, args)                                  \
  QUORREL_WIDE_CLONES void name(bool limit, Peak& peak, Gains gains, QUORREL_UNPARENTHESIZED params) noexcept { \
    limit ? body<true>(QUORREL_UNPARENTHESIZED args, gains, peak)                                       \
          : body<false>(QUORREL_UNPARENTHESIZED args, gains, peak);                                     \
  }
#define QUORREL_SAMPLE_LOOP(name, body, params, args)                         \
  QUORREL_SAMPLE_LOOP_FOR(name, body, const float*, ExactPeak, params, args)   \
  QUORREL_SAMPLE_LOOP_FOR(name, body, const float*, AudibleFlag, params, args) \
  QUORREL_SAMPLE_LOOP_FOR(name, body, ConstantGain, ExactPeak, params, args)   \
  QUORREL_SAMPLE_LOOP_FOR(name, body, ConstantGain, AudibleFlag, params, args)
QUORREL_SAMPLE_LOOP(glideMono, glideMonoBody, (const float* source, float* destination, std::size_t frames),
                    (source, destination, frames))
QUORREL_SAMPLE_LOOP(glideStereo, glideStereoBody, (const float* source, float* destination, std::size_t frames),
                    (source, destination, frames))
QUORREL_SAMPLE_LOOP(glideFrames, glideFramesBody,
                    (const float* source, float* destination, std::size_t frames, std::uint32_t channels),
                    (source, destination, frames, channels))
QUORREL_SAMPLE_LOOP(strideRun, strideRunBody,
                    (const float* source, std::size_t sourceStride, float* destination, std::size_t destinationStride,
                     std::size_t frames),
                    (source, sourceStride, destination, destinationStride, frames))
QUORREL_SAMPLE_LOOP(splitStereo, splitStereoBody,
                    (const float* source, float* left, float* right, std::size_t frames),
                    (source, left, right, frames))
QUORREL_SAMPLE_LOOP(joinStereo, joinStereoBody,
                    (const float* left, const float* right, float* destination, std::size_t frames),
                    (left, right, destination, frames))
#undef QUORREL_SAMPLE_LOOP
#undef QUORREL_SAMPLE_LOOP_FOR
#undef QUORREL_UNPARENTHESIZED

// Glides until the gain reaches its target, then hands the remaining frames to the kernel's
// constant-gain loops. Both give exactly what gliding through every frame gives, because the
// target is where the glide stays. The glide is computed a block of frames at a time
// into a stack array (the recurrence is sequential but cheap); the kernel then applies each
// stretch of frames on one side of the limiter's engage gain with its sample loops.
template <class Kernel, class Peak>
[[gnu::noinline]] float glideThenSettle(const Kernel& kernel, std::uint32_t frames, float g, float target,
                                        Peak& peak) noexcept {
  alignas(64) float gains[kGainBlockFrames];
  for (std::uint32_t from = 0; from < frames;) {
    const std::uint32_t block = std::min(kGainBlockFrames, frames - from);
    std::uint32_t glided = 0;
    for (; glided < block && g != target; ++glided) {
      g = glideStep(g, target);
      gains[glided] = g;
    }
    for (std::uint32_t i = 0; i < glided;) {
      const bool limit = engagesLimiter(gains[i]);
      std::uint32_t end = i + 1;
      while (end < glided && engagesLimiter(gains[end]) == limit) ++end;
      kernel.apply(from + i, end - i, static_cast<const float*>(gains + i), limit, peak);
      i = end;
    }
    from += glided;
    if (glided < block) {
      kernel.constant(from, frames, g, peak);
      break;
    }
  }
  return g;
}

// Renders the frames from the gain g towards the target. Settled, the common case, is the gain on
// its target: it goes straight to the constant-gain loops, without the glide's block of gains on
// the stack, and gives what the glide would, since it would stay there.
template <class Kernel, class Peak>
float processFrames(const Kernel& kernel, std::uint32_t frames, float g, float target, Peak& peak) noexcept {
  if (g != target) return glideThenSettle(kernel, frames, g, target, peak);
  if (frames > 0) kernel.constant(0, frames, g, peak);
  return g;
}

// Applies the frames from `from` to `to` at the constant gain g through a kernel's loops that
// take a gain per frame, with the gain repeated into a block on the stack: for the strided
// loops, which GCC vectorises better with a gain array than with one gain.
template <class Kernel, class Peak>
void applyConstantAsArray(const Kernel& kernel, std::uint32_t from, std::uint32_t to, float g, Peak& peak) noexcept {
  alignas(64) float gains[kGainBlockFrames];
  const std::uint32_t block = std::min(kGainBlockFrames, to - from);
  std::fill_n(gains, block, g);
  for (std::uint32_t f = from; f < to; f += block) {
    kernel.apply(f, std::min(block, to - f), static_cast<const float*>(gains), engagesLimiter(g), peak);
  }
}

// The frames from `from` (before `to`) that a buffer of `length` frames holds.
std::uint32_t framesWithin(std::uint32_t from, std::uint32_t to, std::uint32_t length) noexcept {
  const std::uint32_t end = std::min(to, length);
  return end > from ? end - from : 0;
}

// Layout A: one interleaved buffer on each side.
struct InterleavedToInterleaved {
  const float* in;
  float* out;
  std::uint32_t inChannels;
  std::uint32_t outChannels;

  template <class Gains, class Peak>
  void apply(std::uint32_t from, std::uint32_t count, Gains gains, bool limit, Peak& peak) const noexcept {
    const float* source = in + static_cast<std::size_t>(from) * inChannels;
    float* destination = out + static_cast<std::size_t>(from) * outChannels;
    if (inChannels == outChannels) {
      if (inChannels == 1) {
        glideMono(limit, peak, gains, source, destination, count);
      } else if (inChannels == 2) {
        glideStereo(limit, peak, gains, source, destination, count);
      } else {
        glideFrames(limit, peak, gains, source, destination, count, inChannels);
      }
      return;
    }
    // Different channel counts (a mono tap into stereo, say): output channel c takes input
    // channel c, or channel 0 beyond the input's channels.
    for (std::uint32_t c = 0; c < outChannels; ++c) {
      strideRun(limit, peak, gains, source + (c < inChannels ? c : 0), inChannels, destination + c, outChannels, count);
    }
  }
  template <class Peak>
  void constant(std::uint32_t from, std::uint32_t to, float g, Peak& peak) const noexcept {
    if (inChannels == outChannels) {
      // One gain for every sample: the frames are one contiguous run.
      const std::size_t offset = static_cast<std::size_t>(from) * inChannels;
      glideMono(engagesLimiter(g), peak, ConstantGain{g}, in + offset, out + offset,
                static_cast<std::size_t>(to - from) * inChannels);
      return;
    }
    apply(from, to - from, ConstantGain{g}, engagesLimiter(g), peak);
  }
};

// Layout B: one interleaved input, one mono buffer per output channel; output j takes channel j
// (channel 0 beyond the input's channels), each output bounded by its own length.
struct InterleavedToMono {
  const float* in;
  AudioBuffer* outs;
  std::uint32_t outCount;
  std::uint32_t inChannels;
  // The wide kernels of the settled gain, or null for the portable loops.
  const WideRenderKernels* wide;

  template <class Gains, class Peak>
  void apply(std::uint32_t from, std::uint32_t count, Gains gains, bool limit, Peak& peak) const noexcept {
    // A stereo input into its first two outputs in one pass, as far as both reach.
    std::uint32_t paired = 0;
    if (inChannels == 2 && outCount >= 2 && samplesOf(outs[0]) && samplesOf(outs[1])) {
      paired = std::min(framesWithin(from, from + count, framesIn(outs[0], 1)),
                        framesWithin(from, from + count, framesIn(outs[1], 1)));
      splitStereo(limit, peak, gains, in + static_cast<std::size_t>(from) * 2, samplesOf(outs[0]) + from,
                  samplesOf(outs[1]) + from, paired);
    }
    for (std::uint32_t j = 0; j < outCount; ++j) applyOutput(j, from, j < 2 ? paired : 0, count, gains, limit, peak);
  }
  // Whether a stereo input splits into the first two outputs, which then have data.
  bool splitsStereo() const noexcept {
    return inChannels == 2 && outCount >= 2 && samplesOf(outs[0]) && samplesOf(outs[1]);
  }
  // The frames from `from` (before `to`) that both of the first two outputs hold.
  std::uint32_t stereoReach(std::uint32_t from, std::uint32_t to) const noexcept {
    return std::min(framesWithin(from, to, framesIn(outs[0], 1)), framesWithin(from, to, framesIn(outs[1], 1)));
  }
  // Below the limiter: `frames` frames from `from` of the stereo input into the first two
  // outputs through the wide kernel, where splitsStereo and the outputs reach them.
  template <class Peak>
  void splitStereoWide(std::uint32_t from, std::uint32_t frames, float g, Peak& peak) const noexcept {
    LoudestMagnitude loudest = peak.loudest();
    wide->splitStereo(in + static_cast<std::size_t>(from) * 2, samplesOf(outs[0]) + from, samplesOf(outs[1]) + from,
                      frames, g, loudest);
    peak.absorb(loudest);
  }
  template <class Peak>
  void constant(std::uint32_t from, std::uint32_t to, float g, Peak& peak) const noexcept {
    if (!engagesLimiter(g) && wide) {
      return constantWide(from, to, g, peak);
    }
    if (inChannels != 2) return applyConstantAsArray(*this, from, to, g, peak);
    apply(from, to - from, ConstantGain{g}, engagesLimiter(g), peak);
  }

 private:
  // Output j from frame from + start of the count frames from `from`, as far as it reaches.
  template <class Gains, class Peak>
  void applyOutput(std::uint32_t j, std::uint32_t from, std::uint32_t start, std::uint32_t count, Gains gains,
                   bool limit, Peak& peak) const noexcept {
    float* destination = samplesOf(outs[j]);
    const std::uint32_t frames = framesWithin(from + start, from + count, framesIn(outs[j], 1));
    if (!destination || frames == 0) return;
    const std::uint32_t channel = j < inChannels ? j : 0;
    strideRun(limit, peak, gains + start, in + static_cast<std::size_t>(from + start) * inChannels + channel,
              inChannels, destination + from + start, 1, frames);
  }

  // Below the limiter: the wide kernels split the frames every output of a stereo pair or of a
  // group of sixteen or eight reaches; the sample loops do the rest.
  template <class Peak>
  void constantWide(std::uint32_t from, std::uint32_t to, float g, Peak& peak) const noexcept {
    const std::uint32_t count = to - from;
    const ConstantGain gains{g};
    const float* source = in + static_cast<std::size_t>(from) * inChannels;
    std::uint32_t j = 0;
    if (splitsStereo()) {
      const std::uint32_t paired = stereoReach(from, to);
      splitStereoWide(from, paired, g, peak);
      for (; j < 2; ++j) applyOutput(j, from, paired, count, gains, false, peak);
    }
    // Groups of sixteen channels while they last, then of eight.
    const auto splitGroups = [&]<std::uint32_t kGroup>(auto split) {
      for (; inChannels != 2 && j + kGroup <= std::min(outCount, inChannels); j += kGroup) {
        float* destinations[kGroup];
        std::uint32_t grouped = count;
        for (std::uint32_t k = 0; k < kGroup; ++k) {
          destinations[k] = samplesOf(outs[j + k]);
          grouped = destinations[k] ? std::min(grouped, framesWithin(from, to, framesIn(outs[j + k], 1))) : 0;
          if (destinations[k]) destinations[k] += from;
        }
        LoudestMagnitude loudest = peak.loudest();
        if (grouped > 0) split(source + j, inChannels, destinations, grouped, g, loudest);
        peak.absorb(loudest);
        for (std::uint32_t k = 0; k < kGroup; ++k) applyOutput(j + k, from, grouped, count, gains, false, peak);
      }
    };
    splitGroups.template operator()<16>(wide->splitSixteen);
    splitGroups.template operator()<8>(wide->splitEight);
    for (; j < outCount; ++j) applyOutput(j, from, 0, count, gains, false, peak);
  }
};

// Layout C: one mono buffer per input channel, one interleaved output; channel c takes input c
// (input 0 beyond the inputs), each input bounded by its own length.
struct MonoToInterleaved {
  const AudioBuffer* ins;
  std::uint32_t inCount;
  float* out;
  std::uint32_t outChannels;
  // The wide kernels of the settled gain, or null for the portable loops.
  const WideRenderKernels* wide;

  template <class Gains, class Peak>
  void apply(std::uint32_t from, std::uint32_t count, Gains gains, bool limit, Peak& peak) const noexcept {
    // Two mono inputs into a stereo output in one pass, as far as both reach.
    std::uint32_t paired = 0;
    if (outChannels == 2 && inCount >= 2 && samplesOf(ins[0]) && samplesOf(ins[1])) {
      paired = std::min(framesWithin(from, from + count, framesIn(ins[0], 1)),
                        framesWithin(from, from + count, framesIn(ins[1], 1)));
      joinStereo(limit, peak, gains, samplesOf(ins[0]) + from, samplesOf(ins[1]) + from,
                 out + static_cast<std::size_t>(from) * 2, paired);
    }
    for (std::uint32_t c = 0; c < outChannels; ++c) applyChannel(c, from, c < 2 ? paired : 0, count, gains, limit, peak);
  }
  // Whether the first two inputs, which then have data, join into a stereo output.
  bool joinsStereo() const noexcept {
    return outChannels == 2 && inCount >= 2 && samplesOf(ins[0]) && samplesOf(ins[1]);
  }
  // The frames from `from` (before `to`) that both of the first two inputs hold.
  std::uint32_t stereoReach(std::uint32_t from, std::uint32_t to) const noexcept {
    return std::min(framesWithin(from, to, framesIn(ins[0], 1)), framesWithin(from, to, framesIn(ins[1], 1)));
  }
  // Below the limiter: `frames` frames from `from` of the first two inputs into the stereo output
  // through the wide kernel, where joinsStereo and the inputs reach them.
  template <class Peak>
  void joinStereoWide(std::uint32_t from, std::uint32_t frames, float g, Peak& peak) const noexcept {
    LoudestMagnitude loudest = peak.loudest();
    wide->joinStereo(samplesOf(ins[0]) + from, samplesOf(ins[1]) + from, out + static_cast<std::size_t>(from) * 2,
                     frames, g, loudest);
    peak.absorb(loudest);
  }
  template <class Peak>
  void constant(std::uint32_t from, std::uint32_t to, float g, Peak& peak) const noexcept {
    if (!engagesLimiter(g) && wide) {
      return constantWide(from, to, g, peak);
    }
    if (outChannels != 2) return applyConstantAsArray(*this, from, to, g, peak);
    apply(from, to - from, ConstantGain{g}, engagesLimiter(g), peak);
  }

 private:
  // Output channel c from frame from + start of the count frames from `from`, as far as its
  // input reaches.
  template <class Gains, class Peak>
  void applyChannel(std::uint32_t c, std::uint32_t from, std::uint32_t start, std::uint32_t count, Gains gains,
                    bool limit, Peak& peak) const noexcept {
    const AudioBuffer& buffer = ins[c < inCount ? c : 0];
    const float* source = samplesOf(buffer);
    const std::uint32_t frames = framesWithin(from + start, from + count, framesIn(buffer, 1));
    if (!source || frames == 0) return;
    strideRun(limit, peak, gains + start, source + from + start, 1,
              out + static_cast<std::size_t>(from + start) * outChannels + c, outChannels, frames);
  }

  // Below the limiter: the wide kernels join the frames every input of a stereo pair or of a
  // group of sixteen or eight reaches; the sample loops do the rest.
  template <class Peak>
  void constantWide(std::uint32_t from, std::uint32_t to, float g, Peak& peak) const noexcept {
    const std::uint32_t count = to - from;
    const ConstantGain gains{g};
    float* destination = out + static_cast<std::size_t>(from) * outChannels;
    std::uint32_t c = 0;
    if (joinsStereo()) {
      const std::uint32_t paired = stereoReach(from, to);
      joinStereoWide(from, paired, g, peak);
      for (; c < 2; ++c) applyChannel(c, from, paired, count, gains, false, peak);
    }
    // Groups of sixteen channels while they last, then of eight.
    const auto joinGroups = [&]<std::uint32_t kGroup>(auto join) {
      for (; outChannels != 2 && c + kGroup <= std::min(outChannels, inCount); c += kGroup) {
        const float* sources[kGroup];
        std::uint32_t grouped = count;
        for (std::uint32_t k = 0; k < kGroup; ++k) {
          sources[k] = samplesOf(ins[c + k]);
          grouped = sources[k] ? std::min(grouped, framesWithin(from, to, framesIn(ins[c + k], 1))) : 0;
          if (sources[k]) sources[k] += from;
        }
        LoudestMagnitude loudest = peak.loudest();
        if (grouped > 0) join(sources, destination + c, outChannels, grouped, g, loudest);
        peak.absorb(loudest);
        for (std::uint32_t k = 0; k < kGroup; ++k) applyChannel(c + k, from, grouped, count, gains, false, peak);
      }
    };
    joinGroups.template operator()<16>(wide->joinSixteen);
    joinGroups.template operator()<8>(wide->joinEight);
    for (; c < outChannels; ++c) applyChannel(c, from, 0, count, gains, false, peak);
  }
};

// Layout D: mono buffers on both sides, paired by index, each pair bounded by its own lengths.
struct MonoToMono {
  const AudioBuffer* ins;
  AudioBuffer* outs;
  std::uint32_t pairs;

  template <class Gains, class Peak>
  void apply(std::uint32_t from, std::uint32_t count, Gains gains, bool limit, Peak& peak) const noexcept {
    for (std::uint32_t j = 0; j < pairs; ++j) {
      const float* source = samplesOf(ins[j]);
      float* destination = samplesOf(outs[j]);
      const std::uint32_t frames = framesWithin(from, from + count, std::min(framesIn(ins[j], 1), framesIn(outs[j], 1)));
      if (source && destination && frames > 0) glideMono(limit, peak, gains, source + from, destination + from, frames);
    }
  }
  template <class Peak>
  void constant(std::uint32_t from, std::uint32_t to, float g, Peak& peak) const noexcept {
    apply(from, to - from, ConstantGain{g}, engagesLimiter(g), peak);
  }
};

[[gnu::noinline]] void recordFirstCallback(const AudioBufferList& input, const AudioBufferList& output, float gain,
                                           TapDSPState& state) noexcept {
  FirstCallbackReport report;
  report.inputCount = std::min(input.mNumberBuffers, FirstCallbackReport::kMaxReportedBuffers);
  report.outputCount = std::min(output.mNumberBuffers, FirstCallbackReport::kMaxReportedBuffers);
  for (std::uint32_t i = 0; i < report.inputCount; ++i) {
    report.input[i] = {input.mBuffers[i].mNumberChannels, input.mBuffers[i].mDataByteSize};
  }
  for (std::uint32_t i = 0; i < report.outputCount; ++i) {
    report.output[i] = {output.mBuffers[i].mNumberChannels, output.mBuffers[i].mDataByteSize};
  }
  report.gain = gain;
  state.firstCallbackReport.tryPublish(report);
}

// A settled gain below the limiter with the wide kernels, in layout A with the same
// channels on both sides, in the stereo layouts B and C and in layout D: decided once for the
// buffer list, then one kernel call for the whole run, one call of the layout's stereo kernel or
// one kernel call per pair of buffers, without the layouts' bookkeeping per output. Renders what
// the layouts' constant-gain loops render; false, having written nothing, when the buffers do not
// fit it (different channels, a stereo buffer that is not paired in full, more buffers, no
// frames).
template <class Peak>
bool renderSettledWide(const AudioBufferList& input, AudioBufferList& output, const WideRenderKernels* wide, float g,
                       Peak& peak) noexcept {
  const std::uint32_t inCount = input.mNumberBuffers;
  const std::uint32_t outCount = output.mNumberBuffers;
  const AudioBuffer* ins = input.mBuffers;
  AudioBuffer* outs = output.mBuffers;
  if (!wide) return false;
  if (inCount == 1 && outCount == 1) {
    // The same channels on both sides: the frames are one contiguous run at one gain.
    const std::uint32_t channels = channelsOf(ins[0]);
    if (channelsOf(outs[0]) != channels || !ins[0].mData || !outs[0].mData) return false;
    const std::uint32_t frames = std::min(framesIn(ins[0], channels), framesIn(outs[0], channels));
    if (frames == 0) return false;
    LoudestMagnitude loudest = peak.loudest();
    wide->scaleMono(samplesOf(ins[0]), samplesOf(outs[0]), static_cast<std::size_t>(frames) * channels, g, loudest);
    peak.absorb(loudest);
    return true;
  }
  if (inCount == 1 && outCount == 2) {
    const std::uint32_t frames = framesIn(ins[0], 2);
    const InterleavedToMono layout{samplesOf(ins[0]), outs, outCount, channelsOf(ins[0]), wide};
    if (!layout.in || !layout.splitsStereo() || frames == 0 || layout.stereoReach(0, frames) < frames) return false;
    layout.splitStereoWide(0, frames, g, peak);
    return true;
  }
  if (inCount == 2 && outCount == 1) {
    const std::uint32_t frames = framesIn(outs[0], 2);
    const MonoToInterleaved layout{ins, inCount, samplesOf(outs[0]), channelsOf(outs[0]), wide};
    if (!layout.out || !layout.joinsStereo() || frames == 0 || layout.stereoReach(0, frames) < frames) return false;
    layout.joinStereoWide(0, frames, g, peak);
    return true;
  }
  if (inCount < 2 || outCount < 2) return false;
  // Each pair as far as the first pair and its own buffers reach; two pairs of the same length
  // in one pass.
  const std::uint32_t frames = std::min(framesIn(ins[0], 1), framesIn(outs[0], 1));
  if (frames == 0) return false;
  LoudestMagnitude loudest = peak.loudest();
  const std::uint32_t pairs = std::min(inCount, outCount);
  const auto reach = [&](std::uint32_t j) {
    return ins[j].mData && outs[j].mData ? std::min({frames, framesIn(ins[j], 1), framesIn(outs[j], 1)}) : 0;
  };
  for (std::uint32_t j = 0; j < pairs;) {
    const std::uint32_t paired = reach(j);
    if (j + 1 < pairs && paired > 0 && reach(j + 1) == paired) {
      const float* sources[2] = {samplesOf(ins[j]), samplesOf(ins[j + 1])};
      float* destinations[2] = {samplesOf(outs[j]), samplesOf(outs[j + 1])};
      wide->scaleMonoPair(sources, destinations, paired, g, loudest);
      j += 2;
      continue;
    }
    if (paired > 0) wide->scaleMono(samplesOf(ins[j]), samplesOf(outs[j]), paired, g, loudest);
    ++j;
  }
  peak.absorb(loudest);
  return true;
}

// Chooses the layout by the buffer counts and renders it, storing the final gain. False when
// the layout's early return applies or no frame was processed (the peak is then meaningless).
// Out of line, so that the settled path before it keeps a small frame.
template <class Peak>
[[gnu::noinline]] bool renderLayout(const AudioBufferList& input, AudioBufferList& output, TapDSPState& state,
                                    float target, Peak& peak) noexcept {
  const std::uint32_t inCount = input.mNumberBuffers;
  const std::uint32_t outCount = output.mNumberBuffers;
  AudioBuffer* outs = output.mBuffers;
  const AudioBuffer* ins = input.mBuffers;
  float g = state.currentGain;
  std::uint32_t frames = 0;
  if (inCount == 1 && outCount == 1) {
    if (!ins[0].mData || !outs[0].mData) return false;
    const std::uint32_t inChannels = channelsOf(ins[0]);
    const std::uint32_t outChannels = channelsOf(outs[0]);
    frames = std::min(framesIn(ins[0], inChannels), framesIn(outs[0], outChannels));
    g = processFrames(InterleavedToInterleaved{samplesOf(ins[0]), samplesOf(outs[0]), inChannels, outChannels},
                      frames, g, target, peak);
  } else if (inCount == 1) {
    if (!ins[0].mData) return false;
    const std::uint32_t inChannels = channelsOf(ins[0]);
    frames = std::min(framesIn(ins[0], inChannels), framesIn(outs[0], 1));
    const InterleavedToMono layout{samplesOf(ins[0]), outs, outCount, inChannels, state.wideKernels};
    g = processFrames(layout, frames, g, target, peak);
  } else if (outCount == 1) {
    if (!outs[0].mData) return false;
    const std::uint32_t outChannels = channelsOf(outs[0]);
    frames = std::min(framesIn(outs[0], outChannels), framesIn(ins[0], 1));
    const MonoToInterleaved layout{ins, inCount, samplesOf(outs[0]), outChannels, state.wideKernels};
    g = processFrames(layout, frames, g, target, peak);
  } else {
    const std::uint32_t pairs = std::min(inCount, outCount);
    frames = std::min(framesIn(ins[0], 1), framesIn(outs[0], 1));
    g = processFrames(MonoToMono{ins, outs, pairs}, frames, g, target, peak);
  }
  state.currentGain = g;
  return frames > 0;
}

// Renders the buffers, settled below the limiter (the common case, in which the gain stays as
// it is) through the wide kernels where they fit, else by their layout.
template <class Peak>
[[gnu::always_inline]] inline bool renderBuffers(const AudioBufferList& input, AudioBufferList& output,
                                                 TapDSPState& state, float target, Peak& peak) noexcept {
  const float g = state.currentGain;
  if (g == target && !engagesLimiter(g) && renderSettledWide(input, output, state.wideKernels, g, peak)) {
    return true;
  }
  return renderLayout(input, output, state, target, peak);
}

// No input (the device idles) or no output: every output buffer is silenced.
[[gnu::noinline]] void silence(AudioBufferList& output) noexcept {
  for (std::uint32_t j = 0; j < output.mNumberBuffers; ++j) {
    if (output.mBuffers[j].mData) std::memset(output.mBuffers[j].mData, 0, output.mBuffers[j].mDataByteSize);
  }
}

}  // namespace

float kneeTanh(float t) noexcept { return kneeTanhInline(t); }

float softLimit(float y) noexcept { return softLimitInline(y); }

void renderTapBuffers(const AudioBufferList& input, AudioBufferList& output, TapDSPState& state) noexcept {
  const float target = state.targetGain.load(std::memory_order_relaxed);

  const std::int64_t callback = state.callbackCount.load(std::memory_order_relaxed) + 1;
  state.callbackCount.store(callback, std::memory_order_relaxed);
  if (callback == 1) recordFirstCallback(input, output, target, state);

  const std::uint32_t inCount = input.mNumberBuffers;
  const std::uint32_t outCount = output.mNumberBuffers;
  if (inCount == 0) state.lastIdleCallback.store(callback, std::memory_order_relaxed);
  if (inCount == 0 || outCount == 0) return silence(output);

  if (state.loggedFirstNonZero) {
    AudibleFlag audible;
    if (renderBuffers(input, output, state, target, audible)) {
      if (audible.isAudible()) state.lastAudibleCallback.store(callback, std::memory_order_relaxed);
    }
    return;
  }
  ExactPeak peak;
  if (renderBuffers(input, output, state, target, peak) && peak.isAudible()) {
    state.lastAudibleCallback.store(callback, std::memory_order_relaxed);
    state.loggedFirstNonZero = true;
    state.liveAudioReport.tryPublish(LiveAudioReport{peak.value(), target});
  }
}

}  // namespace quorrel
