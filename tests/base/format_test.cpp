#include "base/format.h"

#include <gtest/gtest.h>

namespace quorrel {
namespace {

TEST(Format, FixedStatusAndShortestFloat) {
  EXPECT_EQ(formatFixed(0.7, 2), "0.70");
  EXPECT_EQ(formatFixed(0.49, 3), "0.490");
  EXPECT_EQ(formatFixed(1.5, 2), "1.50");
  EXPECT_EQ(formatStatus(-10875), "-10875");
  EXPECT_EQ(formatStatus(0), "0");

  struct Case {
    float value;
    const char* text;
  };
  for (const Case& c : {Case{0.49f, "0.49"}, Case{1.0f, "1.0"}, Case{0.0f, "0.0"},
                        Case{2.0f, "2.0"}, Case{0.1f, "0.1"}, Case{1e-07f, "1e-07"}}) {
    EXPECT_EQ(formatShortestFloat(c.value), c.text) << c.text;
  }
}

TEST(Format, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(roundHalfAwayFromZero(62.5), 63);
  EXPECT_EQ(roundHalfAwayFromZero(-0.5), -1);
  EXPECT_EQ(roundHalfAwayFromZero(34.4), 34);
}

}  // namespace
}  // namespace quorrel
