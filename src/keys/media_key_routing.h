#pragma once

#include <cstdint>

#include "keys/key_routing_snapshot.h"
#include "platform/event_tap.h"

namespace quorrel {

// Auxiliary key codes of the keyboard's key map.
inline constexpr std::uint32_t kKeyTypeSoundUp = 0;
inline constexpr std::uint32_t kKeyTypeSoundDown = 1;
inline constexpr std::uint32_t kKeyTypeBrightnessUp = 2;
inline constexpr std::uint32_t kKeyTypeBrightnessDown = 3;
inline constexpr std::uint32_t kKeyTypeMute = 7;

// The system-defined subtype of auxiliary control buttons.
inline constexpr std::int16_t kAuxControlButtonsSubtype = 8;

// Directions of VolumeKeyTarget::handleVolumeKey.
inline constexpr std::uint8_t kVolumeDirectionDown = 0;
inline constexpr std::uint8_t kVolumeDirectionUp = 1;
inline constexpr std::uint8_t kVolumeDirectionMute = 2;

// What the tap callback does with one key event.
struct MediaKeyDecision {
  enum class Action : std::uint8_t {
    pass,              // the system handles it
    consume,           // ours, but nothing to do (a key up)
    brightnessKey,     // ours: post handleBrightnessKey(up, fine)
    volumeKey,         // ours: post handleVolumeKey(direction, isMute, fine)
  };
  Action action = Action::pass;
  bool up = false;
  std::uint8_t direction = 0;
  bool isMute = false;
  bool fine = false;

  bool operator==(const MediaKeyDecision&) const = default;
};

bool isTapDisabledNotification(std::uint32_t type);

// Decides one event from the routing facts: which keys are ours, which the system keeps.
// Pure and constant-time. Real-time safe.
MediaKeyDecision decideMediaKey(const platform::TapEvent& event,
                                const KeyRoutingSnapshot& snapshot) noexcept;

}  // namespace quorrel
