#pragma once

#include <string>

namespace quorrel {

// One audio output as the catalogue lists it.
struct OutputAudioDevice {
  // The carrier's stable identifier; every request names the output by it.
  std::string uid;
  // The display name, or "Audio Device" when it cannot be read.
  std::string name;
  // The system itself can change this device's volume.
  bool hasNativeVolume = false;
  // Connected through DisplayPort, HDMI or Thunderbolt, or named "TYPE C".
  bool isExternalDisplay = false;
  // A virtual loop-back device such as BlackHole or Background Music.
  bool isVirtualHelper = false;

  bool operator==(const OutputAudioDevice&) const = default;
};

}  // namespace quorrel
