#pragma once

#include "display/gamma_ramp.h"

namespace quorrel {

// The colour of a night light: the white a display shows at a colour temperature, as the
// factors its transfer tables are multiplied by.
namespace color_temperature {
// The range the user chooses from, and the display's own white, which changes nothing.
inline constexpr double kMinimumKelvin = 1000;
inline constexpr double kMaximumKelvin = 6500;
inline constexpr double kNeutralKelvin = kMaximumKelvin;
// The display's response taken as a pure power law, so a factor on its encoded input scales
// every grey's light alike.
inline constexpr double kDisplayGamma = 2.2;
}  // namespace color_temperature

// A colour in CIE 1931 xy chromaticity coordinates.
struct Chromaticity {
  double x = 0;
  double y = 0;
};

// Per-channel factors of 0...1.
struct WhitePoint {
  double red = 1;
  double green = 1;
  double blue = 1;
  friend bool operator==(const WhitePoint&, const WhitePoint&) = default;
};

// A channel's share of a colour in linear-light sRGB.
struct LinearRgb {
  double red = 0;
  double green = 0;
  double blue = 0;
};

// The chromaticity of a black body at `kelvin` (clamped to 1000...15000 K), by Krystek's
// rational approximation of the Planckian locus in CIE 1960 UCS (1985; within 1e-4 of the
// locus in u and v over that range), converted to CIE 1931 xy.
Chromaticity planckianChromaticity(double kelvin);

// The linear sRGB (IEC 61966-2-1 primaries and D65 white) of a chromaticity at luminance 1;
// colours outside the gamut have negative shares.
LinearRgb linearSrgb(Chromaticity chromaticity);

// The factors that show the display's white at `kelvin` (clamped to the user's range; a
// non-number counting as neutral): the black body's linear sRGB divided channel by channel by
// that of 6500 K, so 6500 K is the display's own white, scaled so the largest channel is 1,
// shares below 0 (the deepest reds leave sRGB) cut to 0, and encoded with kDisplayGamma for
// the tables' encoded values.
WhitePoint whitePoint(double kelvin);

// The table `table` with every entry multiplied by the channel's factor: the dimming curve
// under the night light's white. A pure function over any base, so it composes with a table
// that already holds another colour.
TransferTable tinted(const TransferTable& table, double factor);

}  // namespace quorrel
