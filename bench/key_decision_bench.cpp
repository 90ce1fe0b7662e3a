// The tap callback's decision per event (read the routing snapshot, decode, route) beside an
// uncontended lock plus copy of the snapshot alone, and both while another thread keeps updating
// them: the routing box's reader never waits, the locked copy waits for the writer. Every
// event's decision is checked against the routing rules before anything is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_report.h"
#include "locked_value.h"
#include "keys/media_key_routing.h"

namespace quorrel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 1000;
constexpr std::size_t kSamples = 200000;

// A mix of recorded key events: volume, brightness on either display, key ups, other keys.
const std::array<platform::TapEvent, 8> kEvents = {
    platform::auxiliaryKeyEvent(kKeyTypeSoundUp, true, 0, {}),
    platform::auxiliaryKeyEvent(kKeyTypeSoundUp, false, 0, {}),
    platform::auxiliaryKeyEvent(kKeyTypeBrightnessUp, true, 0, {2000, 300}),
    platform::auxiliaryKeyEvent(kKeyTypeBrightnessDown, true, 0, {100, 100}),
    platform::auxiliaryKeyEvent(kKeyTypeMute, true, platform::kEventFlagMaskShift | platform::kEventFlagMaskAlternate, {}),
    platform::auxiliaryKeyEvent(16, true, 0, {}),
    platform::auxiliaryKeyEvent(kKeyTypeSoundDown, true, platform::kEventFlagMaskAlternate, {}),
    platform::auxiliaryKeyEvent(kKeyTypeBrightnessUp, false, 0, {2000, 300}),
};

using Action = MediaKeyDecision::Action;

// What the routing rules decide for each of kEvents with the snapshot of `fill`: volume keys
// and the brightness keys over the external display are ours, brightness over the built-in
// panel and other keys stay with the system, key ups of our keys are consumed, and Alt+Shift
// makes a fine step.
const std::array<MediaKeyDecision, 8> kExpected = {
    MediaKeyDecision{.action = Action::volumeKey, .direction = kVolumeDirectionUp},
    MediaKeyDecision{.action = Action::consume},
    MediaKeyDecision{.action = Action::brightnessKey, .up = true},
    MediaKeyDecision{},
    MediaKeyDecision{.action = Action::volumeKey, .direction = kVolumeDirectionMute, .isMute = true, .fine = true},
    MediaKeyDecision{},
    MediaKeyDecision{.action = Action::volumeKey, .direction = kVolumeDirectionDown},
    MediaKeyDecision{.action = Action::consume},
};

using LockedSnapshot = LockedValue<KeyRoutingSnapshot>;

void fill(KeyRoutingSnapshot& s) {
  s.hasExternalDisplay = true;
  s.isControllingVolume = true;
  s.builtInDisplayBounds = Rect{0, 0, 1512, 982};
}

void fillBox(AtomicRoutingBox& box, LockedSnapshot& locked) {
  box.update(fill);
  locked.update(fill);
}

inline void copyOnce(const LockedSnapshot& locked) {
  KeyRoutingSnapshot snapshot = locked.read();
  benchmark::DoNotOptimize(snapshot);
}

inline void decideOnce(const AtomicRoutingBox& box, std::size_t i) {
  MediaKeyDecision decision = decideMediaKey(kEvents[i % kEvents.size()], box.read());
  benchmark::DoNotOptimize(decision);
}

double nanosPerOp(Clock::duration d, int ops) {
  return std::chrono::duration<double, std::nano>(d).count() / ops;
}

// False when an event is decided otherwise than the rules say.
bool decisionsFollowTheRules(const AtomicRoutingBox& box) {
  for (std::size_t i = 0; i < kEvents.size(); ++i) {
    if (!(decideMediaKey(kEvents[i], box.read()) == kExpected[i])) return false;
  }
  return true;
}

// The two paths as separate benchmarks whose repetitions interleave; each iteration is a batch.
void BM_LockedCopy(benchmark::State& state) {
  LockedSnapshot locked;
  locked.update(fill);
  if (!locked.read().hasExternalDisplay) return state.SkipWithError("the copy lost the snapshot");
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) copyOnce(locked);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Decision(benchmark::State& state) {
  AtomicRoutingBox box;
  box.update(fill);
  if (!decisionsFollowTheRules(box)) return state.SkipWithError("a key event was decided against the rules");
  std::size_t n = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) decideOnce(box, n++);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

double percentile(std::vector<double>& samples, double p) {
  const auto k = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(k), samples.end());
  return samples[k];
}

// Per-event latency while the main thread's stand-in rewrites the snapshot without pause. Each
// sample times a single call, so the clock's own cost is in both figures alike.
void BM_DecisionUnderWriter(benchmark::State& state) {
  AtomicRoutingBox box;
  LockedSnapshot locked;
  fillBox(box, locked);
  if (!decisionsFollowTheRules(box)) return state.SkipWithError("a key event was decided against the rules");
  std::atomic<bool> running{true};
  std::thread writer([&] {
    for (std::uint64_t i = 0; running.load(std::memory_order_relaxed); ++i) {
      const auto change = [i](KeyRoutingSnapshot& s) {
        s.syncAllDisplays = (i & 1) != 0;
        s.isControllingVolume = (i & 2) != 0;
      };
      box.update(change);
      locked.update(change);
    }
  });
  std::vector<double> copySamples, decisionSamples;
  copySamples.reserve(kSamples);
  decisionSamples.reserve(kSamples);
  std::size_t n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    copyOnce(locked);
    const auto t1 = Clock::now();
    decideOnce(box, n++);
    const auto t2 = Clock::now();
    copySamples.push_back(nanosPerOp(t1 - t0, 1));
    decisionSamples.push_back(nanosPerOp(t2 - t1, 1));
  }
  running = false;
  writer.join();
  state.counters["copy_p50_ns"] = percentile(copySamples, 0.50);
  state.counters["copy_p99_ns"] = percentile(copySamples, 0.99);
  state.counters["decision_p50_ns"] = percentile(decisionSamples, 0.50);
  state.counters["decision_p99_ns"] = percentile(decisionSamples, 0.99);
}

}  // namespace
}  // namespace quorrel

int main(int argc, char** argv) {
  using namespace quorrel;
  bench::spread(benchmark::RegisterBenchmark("locked_copy_x1000", BM_LockedCopy));
  bench::spread(benchmark::RegisterBenchmark("decision_x1000", BM_Decision));
  bench::spread(benchmark::RegisterBenchmark("decision_under_writer", BM_DecisionUnderWriter)->Iterations(kSamples), 3);
  return bench::runInterleaved(argc, argv, [] {
    return std::vector<bench::Comparison>{{"decision_x1000", "locked_copy_x1000", 2.0, {}}};
  });
}
