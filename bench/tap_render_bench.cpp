// The gain stage at 48 kHz, 512 frames per cycle, stereo and 32 channels, in every layout:
// A (one interleaved buffer per side), B (interleaved in, mono out), C (mono in, interleaved
// out), D (mono on both sides). Each case is checked bit for bit against the frame-by-frame
// algorithm before it is timed, and timed beside memcpy of the same bytes between the same
// cache-line-aligned buffers. The summary gives each case's ratio to memcpy and its share of the
// 10.7 ms buffer period.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/reference_render.h"
#include "audio/tap_render.h"
#include "bench_report.h"

namespace {

using quorrel::TapDSPState;
using quorrel::platform::AudioBuffer;
using quorrel::platform::AudioBufferList;

constexpr std::uint32_t kFrames = 512;
constexpr double kSampleRate = 48000.0;
constexpr double kBufferPeriodNanoseconds = kFrames / kSampleRate * 1e9;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kCacheLine = 64;
constexpr double kMinTimeSeconds = 0.1;

enum class Layout { A, B, C, D };
enum class Gain { settled, gliding, glidingLimited, limiting };

constexpr const char* kLayoutNames[] = {"A", "B", "C", "D"};
constexpr const char* kGainNames[] = {"settled_0.49", "glide_0.25_to_0.49", "glide_1.25_to_2.0", "settled_2.0"};
constexpr std::uint32_t kChannelCounts[] = {2, 32};

// The buffers of one side of a layout: the channels interleaved in one buffer, or one mono
// buffer per channel.
std::vector<std::uint32_t> buffersOf(bool interleaved, std::uint32_t channels) {
  return interleaved ? std::vector<std::uint32_t>{channels} : std::vector<std::uint32_t>(channels, 1);
}
bool inputInterleaved(Layout l) { return l == Layout::A || l == Layout::B; }
bool outputInterleaved(Layout l) { return l == Layout::A || l == Layout::C; }

// A buffer list whose buffers lie one after another in one page-aligned block, each starting on a
// cache line, so that memcpy and the render see the same, favourable alignment. `offset` moves
// the whole block within its first page: the two sides of a case sit half a page apart, so that
// no load of one aliases a store of the other at the same offset within a page.
class AlignedBuffers {
 public:
  AlignedBuffers(const std::vector<std::uint32_t>& channelsPerBuffer, std::uint32_t frames, std::size_t offset) {
    std::vector<std::size_t> starts;
    std::size_t total = offset;
    for (std::uint32_t channels : channelsPerBuffer) {
      starts.push_back(total);
      const std::size_t bytes = std::size_t(frames) * channels * sizeof(float);
      total += (bytes + kCacheLine - 1) / kCacheLine * kCacheLine;
    }
    const std::size_t rounded = (total + kPage - 1) / kPage * kPage;
    block_.reset(static_cast<std::byte*>(std::aligned_alloc(kPage, rounded)));
    std::memset(block_.get(), 0, rounded);
    for (std::size_t b = 0; b < channelsPerBuffer.size(); ++b) {
      const std::size_t bytes = std::size_t(frames) * channelsPerBuffer[b] * sizeof(float);
      buffers_.push_back({channelsPerBuffer[b], static_cast<std::uint32_t>(bytes), block_.get() + starts[b]});
    }
    list_ = {static_cast<std::uint32_t>(buffers_.size()), buffers_.data()};
  }

  AudioBufferList& list() { return list_; }
  std::size_t count() const { return buffers_.size(); }
  float* data(std::size_t b) { return static_cast<float*>(buffers_[b].mData); }
  const float* data(std::size_t b) const { return static_cast<const float*>(buffers_[b].mData); }
  std::size_t samples(std::size_t b) const { return buffers_[b].mDataByteSize / sizeof(float); }

  // Full-scale music-like input: at gain 2.0 most samples reach the limiter.
  void fillSignal() {
    for (std::size_t b = 0; b < count(); ++b) {
      for (std::size_t i = 0; i < samples(b); ++i) data(b)[i] = std::sin(static_cast<float>(i) * 0.031f + float(b));
    }
  }
  bool operator==(const AlignedBuffers& other) const {
    if (count() != other.count()) return false;
    for (std::size_t b = 0; b < count(); ++b) {
      if (std::memcmp(data(b), other.data(b), buffers_[b].mDataByteSize) != 0) return false;
    }
    return true;
  }

 private:
  struct Free {
    void operator()(std::byte* p) const { std::free(p); }
  };
  std::unique_ptr<std::byte, Free> block_;
  std::vector<AudioBuffer> buffers_;
  AudioBufferList list_{};
};

struct Case {
  Layout layout;
  std::uint32_t channels;
  Gain gain;
};

struct Sides {
  AlignedBuffers in;
  AlignedBuffers out;
  explicit Sides(const Case& c)
      : in(buffersOf(inputInterleaved(c.layout), c.channels), kFrames, 0),
        out(buffersOf(outputInterleaved(c.layout), c.channels), kFrames, kPage / 2) {
    in.fillSignal();
  }
};

// Sets the state up for one cycle of the case: settled gains start on their target, the
// glides start far from their target as right after a volume change. The target is stored
// relaxed: in the program another thread writes it, so a fenced store here would time the
// writer's fence as part of the render.
void prepare(TapDSPState& state, Gain gain) {
  const auto start = [&state](float target, float current) {
    state.targetGain.store(target, std::memory_order_relaxed);
    state.currentGain = current;
  };
  switch (gain) {
    case Gain::settled: return start(0.49f, 0.49f);
    case Gain::gliding: return start(0.49f, 0.25f);
    case Gain::glidingLimited: return start(2.0f, 1.25f);
    case Gain::limiting: return start(2.0f, 2.0f);
  }
}

bool outputMatchesReference(const Case& c) {
  Sides sides(c);
  AlignedBuffers expected(buffersOf(outputInterleaved(c.layout), c.channels), kFrames, 0);
  TapDSPState state;
  prepare(state, c.gain);
  const float start = state.currentGain;
  const float target = state.targetGain.load();
  quorrel::renderTapBuffers(sides.in.list(), sides.out.list(), state);
  const float g = quorrel::test_support::referenceRender(sides.in.list(), expected.list(), target, start);
  return sides.out == expected && g == state.currentGain;
}

// A glide starts again from its first gain in every iteration. A settled gain stays as it is, as
// in the program, so its iterations time the render alone (checked after them).
void BM_Render(benchmark::State& benchState, Case c) {
  if (!outputMatchesReference(c)) return benchState.SkipWithError("output differs from the frame-by-frame algorithm");
  Sides sides(c);
  TapDSPState state;
  prepare(state, c.gain);
  const bool settled = c.gain == Gain::settled || c.gain == Gain::limiting;
  const float settledGain = state.currentGain;
  for (auto _ : benchState) {
    if (!settled) prepare(state, c.gain);
    quorrel::renderTapBuffers(sides.in.list(), sides.out.list(), state);
    benchmark::DoNotOptimize(sides.out.data(0));
    benchmark::ClobberMemory();
  }
  if (settled && state.currentGain != settledGain) benchState.SkipWithError("the settled gain moved");
}

// The same bytes from the same input buffers to the same output buffers, buffer by buffer on
// the mono side.
void BM_Memcpy(benchmark::State& benchState, Case c) {
  Sides sides(c);
  // One contiguous copy per mono buffer, from or into the matching part of an interleaved one.
  const std::size_t pieces = std::max(sides.in.count(), sides.out.count());
  const std::size_t pieceSamples = std::size_t(kFrames) * c.channels / pieces;
  const auto piece = [pieceSamples](AlignedBuffers& side, std::size_t p) {
    return side.count() == 1 ? side.data(0) + p * pieceSamples : side.data(p);
  };
  const auto copyAll = [&] {
    for (std::size_t p = 0; p < pieces; ++p) std::memcpy(piece(sides.out, p), piece(sides.in, p), pieceSamples * sizeof(float));
  };
  copyAll();
  for (std::size_t p = 0; p < pieces; ++p) {
    if (std::memcmp(piece(sides.out, p), piece(sides.in, p), pieceSamples * sizeof(float)) != 0) {
      return benchState.SkipWithError("memcpy copied something else");
    }
  }
  for (auto _ : benchState) {
    copyAll();
    benchmark::DoNotOptimize(sides.out.data(0));
    benchmark::ClobberMemory();
  }
}

std::string memcpyName(int layout, std::uint32_t channels) {
  return std::string("memcpy/") + kLayoutNames[layout] + "/" + std::to_string(channels) + "ch";
}
std::string renderName(int layout, std::uint32_t channels, int gain) {
  return std::string("render/") + kLayoutNames[layout] + "/" + std::to_string(channels) + "ch/" + kGainNames[gain];
}

// The median's share of the buffer period, and whether it is within `goalPercent` (none: 0).
std::function<std::string(const quorrel::bench::Spread&)> shareOfPeriod(double goalPercent) {
  return [goalPercent](const quorrel::bench::Spread& s) {
    const double percent = s.median / kBufferPeriodNanoseconds * 100;
    char text[96];
    if (goalPercent > 0) {
      std::snprintf(text, sizeof text, "%.4f%% of the period (goal %.2f%%%s)", percent, goalPercent,
                    percent <= goalPercent ? "" : ": MISSED");
    } else {
      std::snprintf(text, sizeof text, "%.4f%% of the period", percent);
    }
    return std::string(text);
  };
}

}  // namespace

int main(int argc, char** argv) {
  for (int l = 0; l < 4; ++l) {
    for (std::uint32_t channels : kChannelCounts) {
      const Case reference{static_cast<Layout>(l), channels, Gain::settled};
      quorrel::bench::spread(benchmark::RegisterBenchmark(memcpyName(l, channels).c_str(), BM_Memcpy, reference))
          ->MinTime(kMinTimeSeconds);
      for (int g = 0; g < 4; ++g) {
        const Case c{static_cast<Layout>(l), channels, static_cast<Gain>(g)};
        quorrel::bench::spread(benchmark::RegisterBenchmark(renderName(l, channels, g).c_str(), BM_Render, c))
            ->MinTime(kMinTimeSeconds);
      }
    }
  }
  return quorrel::bench::runInterleaved(argc, argv, [] {
    std::vector<quorrel::bench::Comparison> rows;
    for (int l = 0; l < 4; ++l) {
      for (std::uint32_t channels : kChannelCounts) {
        for (int g = 0; g < 4; ++g) {
          // Settled at a plain gain: at most twice memcpy. The worst case, a glide with the
          // limiter on: at most 0.05 % of the period at stereo, 0.5 % at 32 channels.
          const double ratioGoal = g == int(Gain::settled) ? 2.0 : 0;
          const double shareGoal = g != int(Gain::glidingLimited) ? 0 : channels == 2 ? 0.05 : 0.5;
          rows.push_back({renderName(l, channels, g), memcpyName(l, channels), ratioGoal, shareOfPeriod(shareGoal)});
        }
      }
    }
    return rows;
  });
}
