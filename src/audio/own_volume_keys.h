#pragma once

#include <cstdint>
#include <optional>

#include "audio/output_audio_device.h"
#include "interfaces/external_displays.h"
#include "interfaces/level_indicator.h"
#include "platform/audio_carrier.h"

namespace quorrel {

// The volume keys for an output that has a volume of its own, where the desktop hands them to
// the program (a command bound to the keys on a compositor): the output's own volume moves by
// the bridge's steps, through the sound server, and the indicator shows it. So one set of key
// bindings serves every output. Main thread only.
class OwnVolumeKeys {
 public:
  struct Collaborators {
    platform::AudioCarrier& audio;
    LevelIndicator& indicator;
    const ExternalDisplayList& externalDisplays;
  };

  explicit OwnVolumeKeys(Collaborators collaborators) : collaborators_(collaborators) {}

  // Mute toggles; up and down step by the volume step (the fine one when `fine`) from the level,
  // or from silence while muted; a step up unmutes and a step down to silence mutes. Shows the
  // indicator with the output's name. Returns the volume the output took; nullopt when the
  // output has no volume of its own, the direction is none, or the sound server refused (then
  // nothing is shown).
  std::optional<platform::OwnVolume> handleVolumeKey(const OutputAudioDevice& device, std::uint8_t direction,
                                                     bool isMute, bool fine);

 private:
  Collaborators collaborators_;
};

}  // namespace quorrel
