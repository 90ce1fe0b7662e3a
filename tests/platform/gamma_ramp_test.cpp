#include "platform/linux/display/gamma_ramp.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(GammaRampTest, ClampsOutOfRangeValues) {
  std::vector<float> table = {-0.5f, 2.0f};
  auto ramp = resampleTable(table, 2);
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[1], 65535);
}

}  // namespace
}  // namespace quorrel::linux_backend
