#pragma once

#include <cstdint>

#include "interfaces/key_routing_snapshot.h"
#include "interfaces/key_targets.h"
#include "platform/event_tap.h"

namespace quorrel {

using platform::kKeyTypeBrightnessDown;
using platform::kKeyTypeBrightnessUp;
using platform::kKeyTypeMute;
using platform::kKeyTypeSoundDown;
using platform::kKeyTypeSoundUp;

// What the tap callback does with one key event.
struct MediaKeyDecision {
  enum class Action : std::uint8_t {
    pass,              // the system handles it
    consume,           // ours, but nothing to do (a key up)
    brightnessKey,     // ours: post handleBrightnessKeyAt(up, fine, pointer)
    volumeKey,         // ours: post handleVolumeKey(direction, isMute, fine)
  };
  Action action = Action::pass;
  bool up = false;
  std::uint8_t direction = 0;
  bool isMute = false;
  bool fine = false;
  // Where the pointer was when a brightness key went down (the event's location).
  Point pointer{};

  bool operator==(const MediaKeyDecision&) const = default;
};

// Inline, so that the tap callback keeps the snapshot copy in registers.
namespace media_key_detail {

constexpr std::uint32_t kKeyCodeMask = 0xFFFF0000;
constexpr int kKeyCodeShift = 16;
constexpr std::uint32_t kKeyStateMask = 0xFF00;
constexpr int kKeyStateShift = 8;
// Key down (0x0A) and key up (0x0B) differ only in the state's lowest bit.
constexpr std::uint32_t kDownOrUpMask = 0xFE00;
constexpr std::uint32_t kDownOrUpValue = 0x0A00;
constexpr std::uint64_t kFineStepFlags =
    platform::kEventFlagMaskAlternate | platform::kEventFlagMaskShift;

inline MediaKeyDecision decideBrightness(bool isDown, std::uint32_t keyCode, bool fine, Point location,
                                  const KeyRoutingSnapshot& snapshot) {
  using Action = MediaKeyDecision::Action;
  if (!snapshot.hasExternalDisplay) return {};
  const bool onBuiltIn =
      snapshot.builtInDisplayBounds && snapshot.builtInDisplayBounds->contains(location);
  if (!snapshot.syncAllDisplays && onBuiltIn) return {};
  if (!isDown) return {.action = Action::consume};
  return {.action = Action::brightnessKey, .up = keyCode == kKeyTypeBrightnessUp, .fine = fine, .pointer = location};
}

inline MediaKeyDecision decideVolume(bool isDown, std::uint32_t keyCode, bool fine,
                              const KeyRoutingSnapshot& snapshot) {
  using Action = MediaKeyDecision::Action;
  if (!snapshot.isControllingVolume) return {};
  if (!isDown) return {.action = Action::consume};
  const bool isMute = keyCode == kKeyTypeMute;
  const std::uint8_t direction = isMute                       ? kVolumeDirectionMute
                                 : keyCode == kKeyTypeSoundUp ? kVolumeDirectionUp
                                                              : kVolumeDirectionDown;
  return {.action = Action::volumeKey, .direction = direction, .isMute = isMute, .fine = fine};
}

}  // namespace media_key_detail

inline bool isTapDisabledNotification(std::uint32_t type) {
  return type == platform::kEventTapDisabledByTimeout ||
         type == platform::kEventTapDisabledByUserInput;
}

// Decides one event from the routing facts: which keys are ours, which the system keeps.
// Pure and constant-time. Real-time safe.
inline MediaKeyDecision decideMediaKey(const platform::TapEvent& event,
                                       const KeyRoutingSnapshot& snapshot) noexcept {
  using namespace media_key_detail;
  if (!snapshot.hasExternalDisplay && !snapshot.isControllingVolume) return {};
  if (event.type != platform::kEventTypeSystemDefined) return {};
  if (event.subtype != platform::kAuxControlButtonsSubtype) return {};

  // Only the low 32 bits carry the key; the repeat flag (bit 0) is ignored on purpose, so an
  // auto-repeated key down is one more step.
  const auto data = static_cast<std::uint32_t>(event.data1);
  if ((data & kDownOrUpMask) != kDownOrUpValue) return {};
  const std::uint32_t keyCode = (data & kKeyCodeMask) >> kKeyCodeShift;
  const bool isDown = ((data & kKeyStateMask) >> kKeyStateShift) == platform::kAuxKeyStateDown;
  const bool fine = (event.flags & kFineStepFlags) == kFineStepFlags;

  switch (keyCode) {
    case kKeyTypeBrightnessUp:
    case kKeyTypeBrightnessDown:
      return decideBrightness(isDown, keyCode, fine, event.location, snapshot);
    case kKeyTypeSoundUp:
    case kKeyTypeSoundDown:
    case kKeyTypeMute:
      return decideVolume(isDown, keyCode, fine, snapshot);
    default:
      return {};
  }
}

}  // namespace quorrel
