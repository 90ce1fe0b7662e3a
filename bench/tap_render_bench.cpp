// The gain stage at 48 kHz stereo, 512 frames per cycle, in layouts A (one interleaved buffer
// per side) and D (one mono buffer per channel), beside memcpy of the same bytes. Prints each
// case's ratio to memcpy and its share of the 10.7 ms buffer period.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "audio/reference_render.h"
#include "audio/tap_render.h"
#include "audio/test_buffers.h"

namespace {

using quorrel::TapDSPState;
using quorrel::testing::BufferSet;

constexpr std::uint32_t kFrames = 512;
constexpr double kSampleRate = 48000.0;
constexpr double kBufferPeriodNanoseconds = kFrames / kSampleRate * 1e9;

enum class Layout { A, D };
enum class Gain { settled, gliding, limiting };

struct Case {
  Layout layout;
  Gain gain;
};

std::vector<std::uint32_t> buffersOf(Layout layout) {
  return layout == Layout::A ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{1, 1};
}

// Full-scale music-like input: at gain 2.0 most samples reach the limiter.
void fillSignal(BufferSet& buffers) {
  buffers.fill([](std::size_t b, std::size_t i) { return std::sin(static_cast<float>(i) * 0.031f + b); });
}

// Sets the state up for one cycle of the case: settled gains start at their fixed point, the
// glide starts far from its target as right after a volume change.
void prepare(TapDSPState& state, Gain gain, float settled049, float settled2) {
  switch (gain) {
    case Gain::settled:
      state.targetGain = 0.49f;
      state.currentGain = settled049;
      break;
    case Gain::gliding:
      state.targetGain = 0.49f;
      state.currentGain = 0.25f;
      break;
    case Gain::limiting:
      state.targetGain = 2.0f;
      state.currentGain = settled2;
      break;
  }
}

// The fixed point the glide reaches for a target, as the render reaches it.
float fixedPoint(float target) {
  float g = 0.0f;
  for (int i = 0; i < 100000; ++i) g = g + (target - g) * quorrel::kGainSmoothing;
  return g;
}

bool outputMatchesReference(const Case& c, float settled049, float settled2) {
  BufferSet in(buffersOf(c.layout), kFrames), out(buffersOf(c.layout), kFrames), expected(buffersOf(c.layout), kFrames);
  fillSignal(in);
  TapDSPState state;
  prepare(state, c.gain, settled049, settled2);
  const float start = state.currentGain;
  const float target = state.targetGain.load();
  quorrel::renderTapBuffers(in.list(), out.list(), state);
  const float g = quorrel::testing::referenceRender(in.list(), expected.list(), target, start);
  return out.samples == expected.samples && g == state.currentGain;
}

void BM_Render(benchmark::State& benchState, Case c) {
  const float settled049 = fixedPoint(0.49f);
  const float settled2 = fixedPoint(2.0f);
  if (!outputMatchesReference(c, settled049, settled2)) {
    benchState.SkipWithError("output differs from the frame-by-frame algorithm");
    return;
  }
  BufferSet in(buffersOf(c.layout), kFrames), out(buffersOf(c.layout), kFrames);
  fillSignal(in);
  TapDSPState state;
  for (auto _ : benchState) {
    prepare(state, c.gain, settled049, settled2);
    quorrel::renderTapBuffers(in.list(), out.list(), state);
    benchmark::DoNotOptimize(out.samples[0].data());
    benchmark::ClobberMemory();
  }
}

void BM_Memcpy(benchmark::State& benchState, Layout layout) {
  BufferSet in(buffersOf(layout), kFrames), out(buffersOf(layout), kFrames);
  fillSignal(in);
  for (auto _ : benchState) {
    for (std::size_t b = 0; b < in.samples.size(); ++b) {
      std::memcpy(out.samples[b].data(), in.samples[b].data(), in.samples[b].size() * sizeof(float));
    }
    benchmark::DoNotOptimize(out.samples[0].data());
    benchmark::ClobberMemory();
  }
}

// Keeps every result's time per iteration so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (!run.error_occurred) nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  const char* layouts[] = {"A", "D"};
  const char* gains[] = {"settled_0.49", "gliding", "limiting_2.0"};
  for (int l = 0; l < 2; ++l) {
    const Layout layout = l == 0 ? Layout::A : Layout::D;
    benchmark::RegisterBenchmark((std::string("memcpy/") + layouts[l]).c_str(), BM_Memcpy, layout);
    for (int g = 0; g < 3; ++g) {
      benchmark::RegisterBenchmark((std::string("render/") + layouts[l] + "/" + gains[g]).c_str(), BM_Render,
                                   Case{layout, static_cast<Gain>(g)});
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-28s %10s %12s %14s\n", "case", "ns", "x memcpy", "% of period");
  for (int l = 0; l < 2; ++l) {
    const double anchor = reporter.nanoseconds[std::string("memcpy/") + layouts[l]];
    for (int g = 0; g < 3; ++g) {
      const std::string name = std::string("render/") + layouts[l] + "/" + gains[g];
      if (!reporter.nanoseconds.count(name)) {
        std::printf("%-28s   FAILED (see above)\n", name.c_str());
        continue;
      }
      const double ns = reporter.nanoseconds[name];
      std::printf("%-28s %10.1f %12.2f %13.4f%%\n", name.c_str(), ns, ns / anchor, ns / kBufferPeriodNanoseconds * 100);
    }
  }
  benchmark::Shutdown();
  return 0;
}
