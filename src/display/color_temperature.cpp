#include "display/color_temperature.h"

#include <algorithm>
#include <cmath>

namespace quorrel {

namespace {

// The range over which Krystek's approximation holds.
constexpr double kLocusMinimumKelvin = 1000;
constexpr double kLocusMaximumKelvin = 15000;

double rational(double t, double a0, double a1, double a2, double b1, double b2) {
  return (a0 + a1 * t + a2 * t * t) / (1 + b1 * t + b2 * t * t);
}

double clampedKelvin(double kelvin) {
  if (std::isnan(kelvin)) return color_temperature::kNeutralKelvin;
  return std::clamp(kelvin, color_temperature::kMinimumKelvin, color_temperature::kMaximumKelvin);
}

}  // namespace

Chromaticity planckianChromaticity(double kelvin) {
  const double t = std::clamp(kelvin, kLocusMinimumKelvin, kLocusMaximumKelvin);
  const double u = rational(t, 0.860117757, 1.54118254e-4, 1.28641212e-7, 8.42420235e-4, 7.08145163e-7);
  const double v = rational(t, 0.317398726, 4.22806245e-5, 4.20481691e-8, -2.89741816e-5, 1.61456053e-7);
  // CIE 1960 (u, v) to CIE 1931 (x, y).
  const double denominator = 2 * u - 8 * v + 4;
  return Chromaticity{3 * u / denominator, 2 * v / denominator};
}

LinearRgb linearSrgb(Chromaticity c) {
  const double X = c.x / c.y;
  const double Y = 1.0;
  const double Z = (1 - c.x - c.y) / c.y;
  return LinearRgb{3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z,
                   -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
                   0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
}

WhitePoint whitePoint(double kelvin) {
  const double t = clampedKelvin(kelvin);
  if (t == color_temperature::kNeutralKelvin) return WhitePoint{};
  const LinearRgb warm = linearSrgb(planckianChromaticity(t));
  const LinearRgb neutral = linearSrgb(planckianChromaticity(color_temperature::kNeutralKelvin));
  double red = std::max(warm.red / neutral.red, 0.0);
  double green = std::max(warm.green / neutral.green, 0.0);
  double blue = std::max(warm.blue / neutral.blue, 0.0);
  const double largest = std::max({red, green, blue});
  const auto encoded = [largest](double share) { return std::pow(share / largest, 1 / color_temperature::kDisplayGamma); };
  return WhitePoint{encoded(red), encoded(green), encoded(blue)};
}

TransferTable tinted(const TransferTable& table, double factor) {
  TransferTable result{};
  for (std::size_t i = 0; i < table.size(); ++i) result[i] = static_cast<float>(table[i] * factor);
  return result;
}

}  // namespace quorrel
