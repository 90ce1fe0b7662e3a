#include "audio/tap_render.h"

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
  std::int32_t bits = 0;
  void track(float x) noexcept { bits = std::max(bits, magnitudeBits(x)); }
  void merge(const ExactPeak& other) noexcept { bits = std::max(bits, other.bits); }
  float value() const noexcept { return std::bit_cast<float>(bits); }
  bool isAudible() const noexcept { return bits > kLiveAudioThresholdBits; }
};

// Afterwards only "was anything audible" matters (for the bridge monitor), which a count of
// loud samples answers more cheaply; here a NaN sample counts as loud.
struct AudibleFlag {
  std::int32_t loudSamples = 0;
  void track(float x) noexcept {
    loudSamples += (std::bit_cast<std::int32_t>(x) & kMagnitudeMask) > kLiveAudioThresholdBits;
  }
  void merge(const AudibleFlag& other) noexcept { loudSamples += other.loudSamples; }
  bool isAudible() const noexcept { return loudSamples != 0; }
};

std::uint32_t channelsOf(const AudioBuffer& buffer) noexcept {
  return buffer.mNumberChannels == 0 ? 1 : buffer.mNumberChannels;
}

// Whole frames the buffer holds with the given channels (64-bit so no product overflows).
std::uint32_t framesIn(const AudioBuffer& buffer, std::uint32_t channels) noexcept {
  return static_cast<std::uint32_t>(buffer.mDataByteSize / (kBytesPerSample * channels));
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

inline float tanhOfMagnitude(float a) noexcept {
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
inline float softLimitInline(float y) noexcept {
  const float a = std::fabs(y);
  const float bent = kLimiterThreshold + kLimiterKnee * tanhOfMagnitude((a - kLimiterThreshold) / kLimiterKnee);
  return a > kLimiterThreshold ? std::copysign(bent, y) : y;
}

// One sample at gain g; the caller has decided whether g engages the limiter, so a loop at a
// gain below it computes no knee at all.
template <bool kLimit>
float gained(float x, float g) noexcept {
  const float y = g * x;
  return kLimit ? softLimitInline(y) : y;
}

bool engagesLimiter(float g) noexcept { return g > kLimiterEngageGain; }

// The constant-gain loops are built for AVX2 as well as the baseline and picked at load time
// where the toolchain supports it. AVX2 brings no FMA, and the file is compiled without
// contraction, so every clone computes the same bits. Not in sanitizer builds: their runtimes
// are not ready when the loader runs the clone resolvers.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define QUORREL_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUORREL_WIDE_CLONES
#endif

template <bool kLimit, class Peak>
inline void scaleRunBody(const float* source, float* destination, std::size_t count, float g, Peak& peak) noexcept {
  Peak local;
  for (std::size_t i = 0; i < count; ++i) {
    const float x = source[i];
    local.track(x);
    destination[i] = kLimit ? softLimitInline(g * x) : g * x;
  }
  peak.merge(local);
}

QUORREL_WIDE_CLONES void scaleRunPlain(const float* source, float* destination, std::size_t count, float g,
                                       ExactPeak& peak) noexcept {
  scaleRunBody<false>(source, destination, count, g, peak);
}
QUORREL_WIDE_CLONES void scaleRunPlain(const float* source, float* destination, std::size_t count, float g,
                                       AudibleFlag& peak) noexcept {
  scaleRunBody<false>(source, destination, count, g, peak);
}
QUORREL_WIDE_CLONES void scaleRunLimited(const float* source, float* destination, std::size_t count, float g,
                                         ExactPeak& peak) noexcept {
  scaleRunBody<true>(source, destination, count, g, peak);
}
QUORREL_WIDE_CLONES void scaleRunLimited(const float* source, float* destination, std::size_t count, float g,
                                         AudibleFlag& peak) noexcept {
  scaleRunBody<true>(source, destination, count, g, peak);
}

// One contiguous run at a constant gain; with the limiter off this is a plain multiply. The peak
// is gathered in a local so that the loop vectorises.
template <class Peak>
void scaleRun(const float* source, float* destination, std::size_t count, float g, Peak& peak) noexcept {
  if (engagesLimiter(g)) {
    scaleRunLimited(source, destination, count, g, peak);
  } else {
    scaleRunPlain(source, destination, count, g, peak);
  }
}

// One frame at gain g, through the limiter only when g engages it. Decided once per frame, not
// per sample, so that a frame below the engage gain computes no knee.
template <class Kernel, class Peak>
void frameAt(const Kernel& kernel, std::uint32_t f, float g, Peak& peak) noexcept {
  if (engagesLimiter(g)) {
    kernel.template frame<true>(f, g, peak);
  } else {
    kernel.template frame<false>(f, g, peak);
  }
}

// Glides frame by frame until the recurrence reaches its single-precision fixed point, then
// hands the remaining frames to the kernel's constant-gain loop. Both give exactly what gliding
// through every frame gives, because a fixed point stays fixed.
template <class Kernel, class Peak>
float processFrames(const Kernel& kernel, std::uint32_t frames, float g, float target, Peak& peak) noexcept {
  for (std::uint32_t f = 0; f < frames; ++f) {
    const float next = g + (target - g) * kGainSmoothing;
    if (next == g) {
      kernel.constant(f, frames, g, peak);
      return g;
    }
    g = next;
    frameAt(kernel, f, g, peak);
  }
  return g;
}

// The frames from `from` to `to` one by one at the constant gain g, for the layouts without a
// contiguous run.
template <class Kernel, class Peak>
void framesAtConstantGain(const Kernel& kernel, std::uint32_t from, std::uint32_t to, float g, Peak& peak) noexcept {
  for (std::uint32_t f = from; f < to; ++f) frameAt(kernel, f, g, peak);
}

// Layout A: one interleaved buffer on each side.
struct InterleavedToInterleaved {
  const float* in;
  float* out;
  std::uint32_t inChannels;
  std::uint32_t outChannels;

  template <bool kLimit, class Peak>
  void frame(std::uint32_t f, float g, Peak& peak) const noexcept {
    const float* source = in + static_cast<std::size_t>(f) * inChannels;
    float* destination = out + static_cast<std::size_t>(f) * outChannels;
    for (std::uint32_t c = 0; c < outChannels; ++c) {
      const float x = source[c < inChannels ? c : 0];
      peak.track(x);
      destination[c] = gained<kLimit>(x, g);
    }
  }
  template <class Peak>
  void constant(std::uint32_t from, std::uint32_t to, float g, Peak& peak) const noexcept {
    if (inChannels == outChannels) {
      const std::size_t offset = static_cast<std::size_t>(from) * inChannels;
      scaleRun(in + offset, out + offset, static_cast<std::size_t>(to - from) * inChannels, g, peak);
      return;
    }
    framesAtConstantGain(*this, from, to, g, peak);
  }
};

// Layout B: one interleaved input, one mono buffer per output channel.
struct InterleavedToMono {
  const float* in;
  AudioBuffer* outs;
  std::uint32_t outCount;
  std::uint32_t inChannels;

  template <bool kLimit, class Peak>
  void frame(std::uint32_t f, float g, Peak& peak) const noexcept {
    const float* source = in + static_cast<std::size_t>(f) * inChannels;
    for (std::uint32_t j = 0; j < outCount; ++j) {
      float* destination = samplesOf(outs[j]);
      if (!destination || f >= framesIn(outs[j], 1)) continue;
      const float x = source[j < inChannels ? j : 0];
      peak.track(x);
      destination[f] = gained<kLimit>(x, g);
    }
  }
  template <class Peak>
  void constant(std::uint32_t from, std::uint32_t to, float g, Peak& peak) const noexcept {
    framesAtConstantGain(*this, from, to, g, peak);
  }
};

// Layout C: one mono buffer per input channel, one interleaved output.
struct MonoToInterleaved {
  const AudioBuffer* ins;
  std::uint32_t inCount;
  float* out;
  std::uint32_t outChannels;

  template <bool kLimit, class Peak>
  void frame(std::uint32_t f, float g, Peak& peak) const noexcept {
    float* destination = out + static_cast<std::size_t>(f) * outChannels;
    for (std::uint32_t c = 0; c < outChannels; ++c) {
      const AudioBuffer& buffer = ins[c < inCount ? c : 0];
      const float* source = samplesOf(buffer);
      if (!source || f >= framesIn(buffer, 1)) continue;
      const float x = source[f];
      peak.track(x);
      destination[c] = gained<kLimit>(x, g);
    }
  }
  template <class Peak>
  void constant(std::uint32_t from, std::uint32_t to, float g, Peak& peak) const noexcept {
    framesAtConstantGain(*this, from, to, g, peak);
  }
};

// Layout D: mono buffers on both sides, paired by index.
struct MonoToMono {
  const AudioBuffer* ins;
  AudioBuffer* outs;
  std::uint32_t pairs;

  // The frames that pair j holds: each buffer is bounded by its own length.
  std::uint32_t pairFrames(std::uint32_t j) const noexcept {
    return std::min(framesIn(ins[j], 1), framesIn(outs[j], 1));
  }

  template <bool kLimit, class Peak>
  void frame(std::uint32_t f, float g, Peak& peak) const noexcept {
    for (std::uint32_t j = 0; j < pairs; ++j) {
      const float* source = samplesOf(ins[j]);
      float* destination = samplesOf(outs[j]);
      if (!source || !destination || f >= pairFrames(j)) continue;
      const float x = source[f];
      peak.track(x);
      destination[f] = gained<kLimit>(x, g);
    }
  }
  template <class Peak>
  void constant(std::uint32_t from, std::uint32_t to, float g, Peak& peak) const noexcept {
    for (std::uint32_t j = 0; j < pairs; ++j) {
      const float* source = samplesOf(ins[j]);
      float* destination = samplesOf(outs[j]);
      const std::uint32_t end = std::min(to, pairFrames(j));
      if (!source || !destination || end <= from) continue;
      scaleRun(source + from, destination + from, end - from, g, peak);
    }
  }
};

void recordFirstCallback(const AudioBufferList& input, const AudioBufferList& output, float gain,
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

// Chooses the layout by the buffer counts and renders it, storing the final gain. False when
// the layout's early return applies or no frame was processed (the peak is then meaningless).
template <class Peak>
bool renderLayout(const AudioBufferList& input, AudioBufferList& output, TapDSPState& state, float target,
                  Peak& peak) noexcept {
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
    g = processFrames(InterleavedToMono{samplesOf(ins[0]), outs, outCount, inChannels}, frames, g, target, peak);
  } else if (outCount == 1) {
    if (!outs[0].mData) return false;
    const std::uint32_t outChannels = channelsOf(outs[0]);
    frames = std::min(framesIn(outs[0], outChannels), framesIn(ins[0], 1));
    g = processFrames(MonoToInterleaved{ins, inCount, samplesOf(outs[0]), outChannels}, frames, g, target, peak);
  } else {
    const std::uint32_t pairs = std::min(inCount, outCount);
    frames = std::min(framesIn(ins[0], 1), framesIn(outs[0], 1));
    g = processFrames(MonoToMono{ins, outs, pairs}, frames, g, target, peak);
  }
  state.currentGain = g;
  return frames > 0;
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
  if (inCount == 0 || outCount == 0) {
    for (std::uint32_t j = 0; j < outCount; ++j) {
      if (output.mBuffers[j].mData) std::memset(output.mBuffers[j].mData, 0, output.mBuffers[j].mDataByteSize);
    }
    return;
  }

  if (state.loggedFirstNonZero) {
    AudibleFlag audible;
    if (renderLayout(input, output, state, target, audible)) {
      if (audible.isAudible()) state.lastAudibleCallback.store(callback, std::memory_order_relaxed);
    }
    return;
  }
  ExactPeak peak;
  if (renderLayout(input, output, state, target, peak) && peak.isAudible()) {
    state.lastAudibleCallback.store(callback, std::memory_order_relaxed);
    state.loggedFirstNonZero = true;
    state.liveAudioReport.tryPublish(LiveAudioReport{peak.value(), target});
  }
}

}  // namespace quorrel
