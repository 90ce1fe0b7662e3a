#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "base/geometry.h"
#include "interfaces/key_targets.h"

namespace quorrel::test_support {

struct BrightnessCall {
  bool up;
  bool fine;
  bool operator==(const BrightnessCall&) const = default;
};

struct VolumeCall {
  std::uint8_t direction;
  bool isMute;
  bool fine;
  bool operator==(const VolumeCall&) const = default;
};

using KeyCall = std::variant<BrightnessCall, VolumeCall>;

// The controllers' side of the key interceptor: records every posted key, in one list in
// arrival order and per kind.
class RecordingKeyTargets : public BrightnessKeyTarget, public VolumeKeyTarget {
 public:
  bool handleBrightnessKey(bool up, bool fine) override {
    brightness.push_back({up, fine});
    calls.emplace_back(brightness.back());
    return true;
  }
  bool handleBrightnessKeyAt(bool up, bool fine, Point pointer) override {
    brightnessPointers.push_back(pointer);
    return handleBrightnessKey(up, fine);
  }
  bool handleVolumeKey(std::uint8_t direction, bool isMute, bool fine) override {
    volume.push_back({direction, isMute, fine});
    calls.emplace_back(volume.back());
    return true;
  }

  std::vector<KeyCall> calls;
  std::vector<BrightnessCall> brightness;
  // Where the pointer was for each brightness key that carried it.
  std::vector<Point> brightnessPointers;
  std::vector<VolumeCall> volume;
};

}  // namespace quorrel::test_support
