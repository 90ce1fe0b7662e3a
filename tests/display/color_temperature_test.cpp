#include "display/color_temperature.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorrel {
namespace {

// The CIE 1931 2° chromaticities of a Planckian radiator as tabulated by Wyszecki and Stiles
// (Color Science, 2nd ed., 1982) and Judd and Wyszecki (Color in Business, Science and
// Industry, 1975).
struct LocusPoint {
  double kelvin;
  double x;
  double y;
};
constexpr LocusPoint kPublishedLocus[] = {
    {1000, 0.6528, 0.3444}, {2000, 0.5267, 0.4133}, {3400, 0.4110, 0.3935},
    {4000, 0.3805, 0.3768}, {5500, 0.3325, 0.3411}, {6500, 0.3135, 0.3237},
};
// The table's four decimals and the approximation's own error of 1e-4 in u and v.
constexpr double kLocusTolerance = 5e-4;

TEST(ColorTemperature, ChromaticityFollowsThePublishedPlanckianLocus) {
  for (const LocusPoint& p : kPublishedLocus) {
    const Chromaticity c = planckianChromaticity(p.kelvin);
    EXPECT_NEAR(c.x, p.x, kLocusTolerance) << p.kelvin << " K";
    EXPECT_NEAR(c.y, p.y, kLocusTolerance) << p.kelvin << " K";
  }
}

// The chromaticity a white point shows: its factors decoded to linear light, the neutral
// normalisation undone, then sRGB back to XYZ.
Chromaticity shownChromaticity(const WhitePoint& w) {
  const LinearRgb neutral = linearSrgb(planckianChromaticity(color_temperature::kNeutralKelvin));
  const double r = std::pow(w.red, color_temperature::kDisplayGamma) * neutral.red;
  const double g = std::pow(w.green, color_temperature::kDisplayGamma) * neutral.green;
  const double b = std::pow(w.blue, color_temperature::kDisplayGamma) * neutral.blue;
  const double X = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  const double Y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double Z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  return Chromaticity{X / (X + Y + Z), Y / (X + Y + Z)};
}

TEST(ColorTemperature, WhitePointShowsTheBlackBodyWhereSrgbReachesIt) {
  // Below about 1900 K the locus leaves the sRGB gamut (blue would be negative).
  for (const LocusPoint& p : kPublishedLocus) {
    if (p.kelvin < 2000) continue;
    const WhitePoint w = whitePoint(p.kelvin);
    EXPECT_DOUBLE_EQ(w.red, 1.0) << p.kelvin;
    const Chromaticity shown = shownChromaticity(w);
    EXPECT_NEAR(shown.x, p.x, kLocusTolerance) << p.kelvin << " K";
    EXPECT_NEAR(shown.y, p.y, kLocusTolerance) << p.kelvin << " K";
  }
  const WhitePoint deepest = whitePoint(1000);
  EXPECT_EQ(deepest.blue, 0.0);
  EXPECT_GT(deepest.green, 0.0);
}

TEST(ColorTemperature, NeutralAtTheTopOfTheRangeAndClampedOutsideIt) {
  EXPECT_EQ(whitePoint(6500), WhitePoint{});
  EXPECT_EQ(whitePoint(9000), WhitePoint{});
  EXPECT_EQ(whitePoint(NAN), WhitePoint{});
  EXPECT_EQ(whitePoint(400), whitePoint(1000));
  // Continuous towards the neutral end: a fade from 6500 K starts without a jump.
  const WhitePoint nearly = whitePoint(6490);
  EXPECT_NEAR(nearly.green, 1.0, 0.003);
  EXPECT_NEAR(nearly.blue, 1.0, 0.003);
}

TEST(ColorTemperature, WarmerIsNeverBluerOrGreener) {
  WhitePoint previous = whitePoint(6500);
  for (double k = 6400; k >= 1000; k -= 100) {
    const WhitePoint w = whitePoint(k);
    ASSERT_LE(w.green, previous.green) << k;
    ASSERT_LE(w.blue, previous.blue) << k;
    previous = w;
  }
}

TEST(ColorTemperature, TintedTableIsTheCurveTimesTheFactor) {
  const TransferTable curve = makeGammaRamp(0.5, true);
  const TransferTable red = tinted(curve, 0.8);
  for (std::size_t i = 0; i < curve.size(); ++i) ASSERT_FLOAT_EQ(red[i], curve[i] * 0.8f) << i;
  EXPECT_EQ(tinted(curve, 1.0), curve);
}

}  // namespace
}  // namespace quorrel
