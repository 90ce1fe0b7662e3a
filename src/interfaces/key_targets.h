#pragma once

#include <cstdint>

namespace quorrel {

// What the key interceptor posts brightness keys to (the display controller). Main thread.
class BrightnessKeyTarget {
 public:
  virtual ~BrightnessKeyTarget() = default;
  // Steps brightness up or down (a fine step when `fine`); true when it acted.
  virtual bool handleBrightnessKey(bool up, bool fine) = 0;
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
