#pragma once

#include <span>

#include "platform/linux/display/gamma_ramp.h"

namespace quorrel::linux_backend {

// Whether the ramp is the plain identity as servers set it: every entry within one 8-bit step
// of i / (n - 1) of full scale, which also takes in the X server's own default of i × 256.
bool isIdentityRamp(const GammaRamp& ramp);

// The ramp that shows the program's dimming on top of `base`, the table the output shows
// without the program (its own colours, a night light's or a colour manager's). The dimming
// tables (values 0...1, evenly spaced, at least 2 entries, as written for a display) say how
// far each input is darkened; each base entry is scaled by the dimming's gain at its input (the
// table's value over the input), so the base's colour balance survives. A base that is the
// identity gives the dimming tables resampled to its size, exactly the ramp written without a
// base. Every table writer uses it with the ramp it found before its first write, or with the
// one another program set in place of its own later; never with a ramp the program wrote.
GammaRamp dimmedOnBase(const GammaRamp& base, std::span<const float> red, std::span<const float> green,
                       std::span<const float> blue);

}  // namespace quorrel::linux_backend
