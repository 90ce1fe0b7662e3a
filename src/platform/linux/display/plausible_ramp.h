#pragma once

#include <cstddef>

#include "platform/linux/display/gamma_ramp.h"

namespace quorrel::linux_backend {

// The largest gamma table an output may report; a larger size (or 0) is refused for it.
inline constexpr std::size_t kMaxGammaSize = 65536;

// Whether the ramp can be the colours to return an output to: each channel has the output's
// `size`, never falls, rises from its first entry to its last, and ends at no less than a quarter
// of full scale. A black, flat, one-entry or inverted ramp would leave the output dark (or
// unreadable) at "100 %", where the user cannot fix it.
bool isPlausibleOriginal(const GammaRamp& ramp, std::size_t size);

// The plain identity ramp of `size` entries per channel.
GammaRamp identityRamp(std::size_t size);

// The ramp read from an output as the original to return it to: itself when plausible, else the
// identity (a dark ramp found on screen is not kept).
GammaRamp plausibleOriginalOrIdentity(GammaRamp ramp, std::size_t size);

}  // namespace quorrel::linux_backend
