#pragma once

#include <memory>

#include "base/dispatch.h"
#include "platform/audio_carrier.h"
#include "platform/linux/desktop_options.h"

namespace quorrel::linux_backend {

// What the session offers for sound, as far as it can be told before connecting.
struct AudioSessionFacts {
  // A pulse server's socket is there: PulseAudio's, or PipeWire's pulse service (pipewire-pulse).
  bool pulseSocket = false;
  // A PipeWire socket is there.
  bool pipewireSocket = false;
  bool operator==(const AudioSessionFacts&) const = default;
};

// The carriers of this backend.
enum class AudioCarrierKind { pulseAudio };

// The one list that picks the bridge's carrier from the session's facts:
// - PulseAudio (no PipeWire socket): the PulseAudio carrier.
// - PipeWire with pipewire-pulse: the PulseAudio carrier, whose playback PipeWire carries natively.
// - PipeWire without pipewire-pulse: the PulseAudio carrier, which waits for a pulse server (no
//   carrier of ours speaks PipeWire's own protocol alone yet).
// - Neither socket yet: the PulseAudio carrier, which connects when a server appears.
AudioCarrierKind chooseAudioCarrier(const AudioSessionFacts& facts);

// The sockets of the session the options name (their sound server, else the user's own).
AudioSessionFacts audioSessionFacts(const DesktopOptions& options);

// A carrier of that kind for the session the options name.
std::unique_ptr<platform::AudioCarrier> makeAudioCarrier(AudioCarrierKind kind, Dispatcher& dispatcher,
                                                         const DesktopOptions& options);

}  // namespace quorrel::linux_backend
