#include "platform/linux/display/gamma_ramp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace quorrel::linux_backend {
namespace {

std::vector<float> scaledIdentity(float scale) {
  std::vector<float> table(256);
  for (int i = 0; i < 256; ++i) table[i] = float(i) / 255.0f * scale;
  return table;
}

TEST(GammaRampTest, SameSizeMapsToSixteenBits) {
  auto ramp = resampleTable(scaledIdentity(1.0f), 256);
  ASSERT_EQ(ramp.size(), 256u);
  EXPECT_EQ(ramp.front(), 0);
  EXPECT_EQ(ramp[255], 65535);
  EXPECT_EQ(ramp[128], std::lround(128.0 / 255.0 * 65535));
}

TEST(GammaRampTest, ResamplesToOtherSizesKeepingEndsAndLinearity) {
  for (std::size_t size : {1024u, 64u, 2u}) {
    auto ramp = resampleTable(scaledIdentity(0.5f), size);
    ASSERT_EQ(ramp.size(), size);
    EXPECT_EQ(ramp.front(), 0) << size;
    EXPECT_NEAR(ramp.back(), 32768, 1) << size;
    for (std::size_t j = 0; j < size; ++j)
      EXPECT_NEAR(ramp[j], 0.5 * 65535 * double(j) / double(size - 1), 1.0) << size << " " << j;
  }
}

// Every entry is the interpolated value rounded to the nearest 16-bit step, halves up, exactly as
// std::lround rounds it: tables of random values, of values one float step either side of the
// halves between two entries, and of values out of range, to the same and to other sizes.
TEST(GammaRampTest, EveryEntryIsTheInterpolatedValueRoundedToNearest) {
  const auto expected = [](const std::vector<float>& table, std::size_t size) {
    const auto clamped = [](float v) { return std::isnan(v) ? 1.0 : std::clamp(double(v), 0.0, 1.0); };
    std::vector<std::uint16_t> ramp(size);
    const double last = double(table.size() - 1);
    for (std::size_t j = 0; j < size; ++j) {
      const double position = size == 1 ? 0.0 : double(j) * last / double(size - 1);
      const std::size_t below = std::size_t(position);
      const std::size_t above = std::min(below + 1, table.size() - 1);
      const double fraction = position - double(below);
      const double value = clamped(table[below]) * (1 - fraction) + clamped(table[above]) * fraction;
      ramp[j] = std::uint16_t(std::lround(value * 65535.0));
    }
    return ramp;
  };
  std::mt19937 random(12);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<std::vector<float>> tables;
  for (int t = 0; t < 4; ++t) {
    std::vector<float> table(256);
    for (float& v : table) v = unit(random);
    tables.push_back(table);
  }
  std::vector<float> halves;
  for (int k = 0; k < 256; ++k) {
    const float half = float((k * 257 + 0.5) / 65535.0);
    halves.push_back(std::nextafter(half, 0.0f));
    halves.push_back(half);
    halves.push_back(std::nextafter(half, 1.0f));
  }
  tables.push_back(halves);
  tables.push_back({-1.0f, std::numeric_limits<float>::quiet_NaN(), 1.5f, 0.25f});
  tables.push_back({0.3f});
  for (const auto& table : tables) {
    for (std::size_t size : {table.size(), std::size_t(1), std::size_t(2), std::size_t(255), std::size_t(1024)}) {
      EXPECT_EQ(resampleTable(table, size), expected(table, size)) << table.size() << " to " << size;
    }
  }
}

TEST(GammaRampTest, ARampOfThreeTablesHasEachChannelFromItsOwnTable) {
  const std::vector<float> dim = scaledIdentity(0.5f), warm = scaledIdentity(0.4f), cool = scaledIdentity(0.3f);
  struct Case {
    const char* name;
    const std::vector<float>& red;
    const std::vector<float>& green;
    const std::vector<float>& blue;
  };
  const Case cases[] = {
      {"one table", dim, dim, dim},
      {"a tint", dim, warm, cool},
      {"blue as green", dim, warm, warm},
      {"blue as red", dim, warm, dim},
  };
  for (const Case& c : cases) {
    const GammaRamp ramp = resampledRamp(c.red, c.green, c.blue, 1024);
    EXPECT_EQ(ramp, (GammaRamp{resampleTable(c.red, 1024), resampleTable(c.green, 1024), resampleTable(c.blue, 1024)}))
        << c.name;
  }
}

TEST(GammaRampTest, ClampsOutOfRangeValues) {
  std::vector<float> table = {-0.5f, 2.0f};
  auto ramp = resampleTable(table, 2);
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[1], 65535);
}

}  // namespace
}  // namespace quorrel::linux_backend
