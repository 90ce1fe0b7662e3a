#include "platform/linux/display/dimming_on_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorrel::linux_backend {
namespace {

// The dimming the display controller writes: entry i = i / 255 × scale.
std::vector<float> dimming(double scale) {
  std::vector<float> table(256);
  for (int i = 0; i < 256; ++i) table[i] = float(double(i) / 255.0 * scale);
  return table;
}

std::vector<std::uint16_t> channel(std::size_t size, double (*curve)(double)) {
  std::vector<std::uint16_t> entries(size);
  for (std::size_t i = 0; i < size; ++i) entries[i] = std::uint16_t(std::lround(curve(double(i) / double(size - 1)) * 65535));
  return entries;
}

GammaRamp xServerDefault(std::size_t size) {
  std::vector<std::uint16_t> entries(size);
  for (std::size_t i = 0; i < size; ++i) entries[i] = std::uint16_t(i * 256);
  return {entries, entries, entries};
}

GammaRamp exactIdentity(std::size_t size) {
  const auto entries = channel(size, [](double x) { return x; });
  return {entries, entries, entries};
}

// A base that is the identity, as the X server or a display reset sets it, gives exactly the
// ramp written without a base, at any ramp size.
TEST(DimmingOnBaseTest, IdentityBaseGivesThePlainDimming) {
  const std::vector<float> table = dimming(0.4531);
  for (const GammaRamp& base : {exactIdentity(256), xServerDefault(256), exactIdentity(1024), exactIdentity(2)}) {
    const std::size_t size = base.red.size();
    const GammaRamp ramp = dimmedOnBase(base, table, table, table);
    EXPECT_EQ(ramp, (GammaRamp{resampleTable(table, size), resampleTable(table, size), resampleTable(table, size)}))
        << size;
  }
}

// A night light's warm ramp (red as is, green and blue bent down the way `xrandr --gamma
// 1:0.8:0.6` bends them) and a calibration that lifts the black: every entry is the base's scaled
// by the dimming, so the colour balance stays, the black level included.
TEST(DimmingOnBaseTest, ForeignBaseIsScaledEntryByEntry) {
  const auto red = channel(256, [](double x) { return x; });
  const auto green = channel(256, [](double x) { return std::pow(x, 1 / 0.8); });
  const auto blue = channel(256, [](double x) { return std::pow(x, 1 / 0.6); });
  const auto lifted = channel(256, [](double x) { return 0.02 + 0.9 * x; });
  for (const GammaRamp& base : {GammaRamp{red, green, blue}, GammaRamp{lifted, lifted, lifted}}) {
    for (const double scale : {0.9375, 0.4531, 0.1}) {
      const std::vector<float> table = dimming(scale);
      const GammaRamp ramp = dimmedOnBase(base, table, table, table);
      for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_NEAR(ramp.red[i], base.red[i] * scale, 1.0) << scale << " " << i;
        EXPECT_NEAR(ramp.green[i], base.green[i] * scale, 1.0) << scale << " " << i;
        EXPECT_NEAR(ramp.blue[i], base.blue[i] * scale, 1.0) << scale << " " << i;
      }
    }
  }
}

// A base of another size than the dimming table, and a dimming table of two entries (the
// smallest a caller writes): the gain is read where each base entry lies.
TEST(DimmingOnBaseTest, TablesOfOtherSizesAreReadAtEachEntrysInput) {
  const auto warm = channel(1024, [](double x) { return 0.85 * x; });
  const GammaRamp base{warm, warm, warm};
  const std::vector<float> two{0.0f, 0.5f};
  const GammaRamp ramp = dimmedOnBase(base, two, two, two);
  ASSERT_EQ(ramp.red.size(), 1024u);
  for (std::size_t i = 0; i < 1024; ++i) EXPECT_NEAR(ramp.green[i], warm[i] * 0.5, 1.0) << i;
}

}  // namespace
}  // namespace quorrel::linux_backend
