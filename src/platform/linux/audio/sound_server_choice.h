#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/dispatch.h"
#include "platform/audio_carrier.h"
#include "platform/linux/desktop_options.h"

namespace quorrel::linux_backend {

// What decides which carrier serves the session's sound.
struct SoundSessionFacts {
  // PipeWire's own socket accepts a connection.
  bool pipewireAnswers = false;
  // A pulse server accepts a connection, and whether that server is PipeWire's pulse service.
  bool pulseAnswers = false;
  bool pulseServedByPipewire = false;
  bool operator==(const SoundSessionFacts&) const = default;
};

enum class AudioCarrierKind { pipewire, pulseaudio };

// The one list of the audio backends: PipeWire (with or without its pulse service) is carried in
// its own protocol; a PulseAudio server by the pulse carrier, also where a PipeWire runs beside
// it for other media; with neither reached, the pulse carrier, which waits for a server.
AudioCarrierKind chooseAudioCarrier(const SoundSessionFacts& facts);

// The PipeWire socket the options name, as a path; nullopt when they ask for none.
std::optional<std::string> pipewireSocketPath(const DesktopOptions& options);
// Looks at the session's sockets now.
SoundSessionFacts probeSoundSession(const DesktopOptions& options);

// The carrier for this session, chosen once at start.
std::unique_ptr<platform::AudioCarrier> makeAudioCarrier(Dispatcher& dispatcher, const DesktopOptions& options);

}  // namespace quorrel::linux_backend
