#include "audio/tap_gain.h"

#include "base/format.h"

namespace quorrel {

float targetGainFor(double volume, bool isMuted) {
  double gain = 0.0;
  if (isMuted || volume <= kSilentVolume) {
    gain = 0.0;
  } else if (volume <= 1.0) {
    gain = volume * volume;
  } else {
    gain = (volume - 1.0) * 2.0 + 1.0;
  }
  return static_cast<float>(gain);
}

std::string gainLogLine(float gain, double volume, bool isMuted) {
  if (gain == 0.0f) {
    return std::string("updateDSPGain -> 0.0 (muted=") + (isMuted ? "true" : "false") +
           ", vol=" + formatFixed(volume, 2) + ")";
  }
  return "updateDSPGain -> " + formatFixed(gain, 3) + " (vol=" + formatFixed(volume, 2) + ")";
}

}  // namespace quorrel
