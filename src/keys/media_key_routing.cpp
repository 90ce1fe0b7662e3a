#include "keys/media_key_routing.h"

namespace quorrel {

namespace {

constexpr std::uint32_t kKeyCodeMask = 0xFFFF0000;
constexpr int kKeyCodeShift = 16;
constexpr std::uint32_t kKeyStateMask = 0xFF00;
constexpr int kKeyStateShift = 8;
constexpr std::uint32_t kKeyStateDown = 0x0A;
// Key down (0x0A) and key up (0x0B) differ only in the state's lowest bit.
constexpr std::uint32_t kDownOrUpMask = 0xFE00;
constexpr std::uint32_t kDownOrUpValue = 0x0A00;
constexpr std::uint64_t kFineStepFlags = platform::kEventFlagMaskAlternate | platform::kEventFlagMaskShift;

using Action = MediaKeyDecision::Action;

MediaKeyDecision decideBrightness(bool isDown, std::uint32_t keyCode, bool fine, Point location,
                                  const KeyRoutingSnapshot& snapshot) {
  if (!snapshot.hasExternalDisplay) return {};
  const bool onBuiltIn =
      snapshot.builtInDisplayBounds && snapshot.builtInDisplayBounds->contains(location);
  if (!snapshot.syncAllDisplays && onBuiltIn) return {};
  if (!isDown) return {.action = Action::consume};
  return {.action = Action::brightnessKey, .up = keyCode == kKeyTypeBrightnessUp, .fine = fine};
}

MediaKeyDecision decideVolume(bool isDown, std::uint32_t keyCode, bool fine,
                              const KeyRoutingSnapshot& snapshot) {
  if (!snapshot.isControllingVolume) return {};
  if (!isDown) return {.action = Action::consume};
  const bool isMute = keyCode == kKeyTypeMute;
  const std::uint8_t direction = isMute                       ? kVolumeDirectionMute
                                 : keyCode == kKeyTypeSoundUp ? kVolumeDirectionUp
                                                              : kVolumeDirectionDown;
  return {.action = Action::volumeKey, .direction = direction, .isMute = isMute, .fine = fine};
}

}  // namespace

bool isTapDisabledNotification(std::uint32_t type) {
  return type == platform::kEventTapDisabledByTimeout ||
         type == platform::kEventTapDisabledByUserInput;
}

MediaKeyDecision decideMediaKey(const platform::TapEvent& event,
                                const KeyRoutingSnapshot& snapshot) noexcept {
  if (!snapshot.hasExternalDisplay && !snapshot.isControllingVolume) return {};
  if (event.type != platform::kEventTypeSystemDefined) return {};
  if (event.subtype != kAuxControlButtonsSubtype) return {};

  // Only the low 32 bits carry the key; the repeat flag (bit 0) is ignored on purpose, so an
  // auto-repeated key down is one more step.
  const auto data = static_cast<std::uint32_t>(event.data1);
  if ((data & kDownOrUpMask) != kDownOrUpValue) return {};
  const std::uint32_t keyCode = (data & kKeyCodeMask) >> kKeyCodeShift;
  const bool isDown = ((data & kKeyStateMask) >> kKeyStateShift) == kKeyStateDown;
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
