#pragma once

#include <cstdint>
#include <string>

#include "platform/audio_hardware.h"

namespace quorrel {

// One audio output as the catalogue lists it.
struct OutputAudioDevice {
  platform::AudioObjectID id = platform::kNoAudioObject;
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
