#pragma once

#include "platform/audio_carrier.h"

namespace quorrel::linux_backend {

// The status codes of the Linux carriers (a sound server's own codes are passed through besides).
inline constexpr platform::CarrierStatus kStatusNotConnected = -1;
inline constexpr platform::CarrierStatus kStatusUnknownOutput = -2;
inline constexpr platform::CarrierStatus kStatusNoOwnVolume = -3;
inline constexpr platform::CarrierStatus kStatusRefused = -4;
inline constexpr platform::CarrierStatus kStatusBusy = -5;

}  // namespace quorrel::linux_backend
