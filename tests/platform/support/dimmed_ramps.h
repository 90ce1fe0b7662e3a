#pragma once

#include <cmath>
#include <cstdlib>

#include "display/gamma_ramp.h"
#include "platform/support/xorg_dummy_server.h"

namespace quorrel::test_support {

// What a monitor showing `base` (a night light's, a calibration) shows dimmed to the level: each
// entry scaled by the dimming curve's top, the factor by which the level darkens every input.
inline XorgDummyServer::Ramp dimmedBy(const XorgDummyServer::Ramp& base, double level) {
  const double scale = makeGammaRamp(level, true).back();
  XorgDummyServer::Ramp dimmed = base;
  for (auto* channel : {&dimmed.red, &dimmed.green, &dimmed.blue}) {
    for (std::uint16_t& entry : *channel) entry = static_cast<std::uint16_t>(std::lround(entry * scale));
  }
  return dimmed;
}

// Equal but for the last step of rounding.
inline bool nearlyEqual(const XorgDummyServer::Ramp& a, const XorgDummyServer::Ramp& b) {
  const auto near = [](const std::vector<std::uint16_t>& x, const std::vector<std::uint16_t>& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (std::abs(int(x[i]) - int(y[i])) > 1) return false;
    }
    return true;
  };
  return near(a.red, b.red) && near(a.green, b.green) && near(a.blue, b.blue);
}

}  // namespace quorrel::test_support
