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

// What the key interceptor posts volume keys to (the audio controller). Main thread.
class VolumeKeyTarget {
 public:
  virtual ~VolumeKeyTarget() = default;
  // direction 1 = up, 0 = down, 2 = the mute key (with isMute true); true when it acted.
  virtual bool handleVolumeKey(std::uint8_t direction, bool isMute, bool fine) = 0;
};

}  // namespace quorrel
