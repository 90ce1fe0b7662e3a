#include "platform/support/dual_tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorrel::test_support {
namespace {

constexpr int kRate = 48000;
constexpr float kLevel = 0.4f;

// Five seconds of both tones as a recording hears them, with `bridged` deciding for each recorded frame which written frame of the bridged tone it
// holds (nullopt: silence).
std::vector<float> recording(const std::function<std::optional<std::int64_t>(std::int64_t)>& bridged,
                             std::int64_t directFrom = 1000) {
  std::vector<float> samples;
  for (std::int64_t n = 0; n < 5 * kRate; ++n) {
    const auto b = bridged(n);
    samples.push_back(markedToneSample(kDirectToneHz, kLevel, n + directFrom) +
                      (b ? markedToneSample(kBridgedToneHz, kLevel, *b + directFrom) : 0.0f));
  }
  return samples;
}

TEST(DualToneAnalysisTest, AStreamThatStaysInStepShowsNoFaultAndItsDelay) {
  const auto analysis = analyseDualTone(recording([](std::int64_t n) { return n - 480; }), kLevel);
  EXPECT_EQ(analysis.directGaps + analysis.bridgedGaps + analysis.directJumps + analysis.bridgedJumps, 0);
  ASSERT_GE(analysis.latencies.size(), 4u);
  for (double latency : analysis.latencies) EXPECT_NEAR(latency, 0.010, 1e-4);
}

// The faults the bridge must not add: a 25 ms silence that delays the rest (an underrun and its
// refill), and a few samples skipped without a silence (a trim).
TEST(DualToneAnalysisTest, AGapAndItsDelayStepAndASkipAreFound) {
  const std::int64_t at = 2 * kRate + kRate / 2;
  const auto gapped = analyseDualTone(recording([&](std::int64_t n) -> std::optional<std::int64_t> {
                                        if (n < at) return n;
                                        if (n < at + 1200) return std::nullopt;
                                        return n - 1200;
                                      }),
                                      kLevel);
  EXPECT_EQ(gapped.bridgedGaps, 1);
  EXPECT_EQ(gapped.directGaps, 0);
  ASSERT_GE(gapped.latencies.size(), 4u);
  // Within the wobble of the average's edges at the direct tone, which depends on its phase.
  EXPECT_NEAR(gapped.latencies.front(), 0.0, 5e-4);
  EXPECT_NEAR(gapped.latencies.back(), 0.025, 5e-4);

  const auto skipped = analyseDualTone(recording([&](std::int64_t n) { return n < at ? n : n + 3; }), kLevel);
  EXPECT_EQ(skipped.bridgedGaps, 0);
  EXPECT_EQ(skipped.bridgedJumps, 1);
  EXPECT_EQ(skipped.directJumps, 0);
}

}  // namespace
}  // namespace quorrel::test_support
