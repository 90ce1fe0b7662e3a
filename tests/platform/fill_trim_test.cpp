#include "platform/linux/audio/fill_trim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorrel::linux_backend {
namespace {

constexpr std::size_t kTarget = 7680;
constexpr std::size_t kMargin = 3840;

// The trims a run of measurements asks for, in order.
std::vector<std::size_t> trims(const std::vector<std::int64_t>& fills) {
  FillTrim trim(kMargin);
  std::vector<std::size_t> asked;
  for (std::int64_t fill : fills)
    if (const std::size_t bytes = trim.onMeasured(fill, kTarget)) asked.push_back(bytes);
  return asked;
}

TEST(FillTrimTest, TrimsOnlyAnExcessThatStays) {
  const std::int64_t target = kTarget;
  const std::int64_t high = target + kMargin + 2048;
  struct Case {
    const char* name;
    std::vector<std::int64_t> fills;
    std::vector<std::size_t> expected;
  } const cases[] = {
      // PipeWire reports the fill in steps of its cycle: readings that flip between two steps.
      {"readings within the margin", {target, target + 2048, target, target + 2048, target + kMargin}, {}},
      {"two high readings apart", {high, high, target, high, high, target}, {}},
      {"an excess that stays, by its smallest reading", {high + 512, high, high + 1024, high}, {high - target}},
      {"a fill that stays high is trimmed again after as many", {high, high, high, high, high, high}, {high - target, high - target}},
  };
  for (const auto& c : cases) EXPECT_EQ(trims(c.fills), c.expected) << c.name;
}

}  // namespace
}  // namespace quorrel::linux_backend
