#include "platform/linux/audio/adaptive_fill.h"

#include <gtest/gtest.h>

namespace quorrel::linux_backend {
namespace {

constexpr std::size_t kBase = 3840;
constexpr std::size_t kStep = 1920;
constexpr std::size_t kCeiling = kBase + 2 * kStep;

// Underruns grow the fill one step each up to the ceiling; every minute of playing without one
// takes a step back, down to the base; an underrun restarts the minute.
TEST(AdaptiveFillTest, GrowsPerUnderrunWithinTheCeilingAndShrinksBackSlowly) {
  AdaptiveFill fill(kBase, kStep, kCeiling);
  EXPECT_EQ(fill.bytes(), kBase);
  fill.onUnderrun();
  EXPECT_EQ(fill.bytes(), kBase + kStep);
  fill.onUnderrun();
  fill.onUnderrun();
  EXPECT_EQ(fill.bytes(), kCeiling);

  fill.onPlayed(AdaptiveFill::kShrinkAfterSeconds - 1);
  EXPECT_EQ(fill.bytes(), kCeiling);
  fill.onUnderrun();
  fill.onPlayed(AdaptiveFill::kShrinkAfterSeconds - 1);
  EXPECT_EQ(fill.bytes(), kCeiling);
  fill.onPlayed(1);
  EXPECT_EQ(fill.bytes(), kBase + kStep);
  fill.onPlayed(10 * AdaptiveFill::kShrinkAfterSeconds);
  EXPECT_EQ(fill.bytes(), kBase);
}

TEST(AdaptiveFillTest, ACeilingBelowTheBaseKeepsTheBase) {
  AdaptiveFill fill(kBase, kStep, kBase / 2);
  fill.onUnderrun();
  EXPECT_EQ(fill.bytes(), kBase);
}

}  // namespace
}  // namespace quorrel::linux_backend
