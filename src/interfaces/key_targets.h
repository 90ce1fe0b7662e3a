#pragma once

#include <cstdint>

#include "base/geometry.h"

namespace quorrel {

// What the key interceptor posts brightness keys to (the display controller). Main thread.
class BrightnessKeyTarget {
 public:
  virtual ~BrightnessKeyTarget() = default;
  // Steps brightness up or down (a fine step when `fine`); true when it acted.
  virtual bool handleBrightnessKey(bool up, bool fine) = 0;
  // As handleBrightnessKey, for a key whose event tells where the pointer was when it went
  // down (global display coordinates: origin at the top left of the main display, y
  // downwards). A target that chooses a display by the pointer takes that one, so that the
  // display stepped is the one the key was routed for, and asks nobody where the pointer is now.
  virtual bool handleBrightnessKeyAt(bool up, bool fine, Point pointer) {
    (void)pointer;
    return handleBrightnessKey(up, fine);
  }
};

// Directions of VolumeKeyTarget::handleVolumeKey.
inline constexpr std::uint8_t kVolumeDirectionDown = 0;
inline constexpr std::uint8_t kVolumeDirectionUp = 1;
inline constexpr std::uint8_t kVolumeDirectionMute = 2;

// What the key interceptor posts volume keys to (the audio controller). Main thread.
class VolumeKeyTarget {
 public:
  virtual ~VolumeKeyTarget() = default;
  // A kVolumeDirection... (mute with isMute true); true when it acted.
  virtual bool handleVolumeKey(std::uint8_t direction, bool isMute, bool fine) = 0;
};

}  // namespace quorrel
