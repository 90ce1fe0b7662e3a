#pragma once

#include <string>
#include <vector>

#include "audio/audio_tap_status.h"
#include "display/managed_display.h"
#include "platform/audio_carrier.h"

namespace quorrel::commands {

// What `quorrel status` reports: the displays and the audio as the controllers hold them.
struct StatusReport {
  std::vector<ManagedDisplay> displays;
  AudioTapStatus audio;
  double volume = 0;
  bool muted = false;
};

// In English, for scripts and logs as for people. One line per display ("DELL U2720Q: 40%
// (Smooth Gamma)", "DELL U2720Q: 40% (Hardware DDC/CI, not answering)"; for a display the
// system refuses to dim, why it cannot be dimmed now), then one for the audio.
std::string statusLines(const StatusReport& report);
// The display lines alone, each ending with a newline.
std::string displayLines(const std::vector<ManagedDisplay>& displays);
// The line for the audio alone, without a newline ("Audio: TYPE C at 44% (Quorrel's volume)").
std::string audioLine(const StatusReport& report);
// The audio line after a volume command set an output's own volume.
std::string ownVolumeLine(const std::string& output, const platform::OwnVolume& volume);
// One JSON document with a "displays" array and an "audio" object, for scripts. Levels are
// fractions of 1, a level kept in single precision as its shortest decimal (0.8, not
// 0.800000011920929). A DDC/CI display also says whether its monitor answers ("answering"). A
// display's "applied" is false while its level is not taken: its monitor is not answering, or
// the system refuses its dimmed table ("problem" then names why, "coloursHeldElsewhere", and
// "message" says it).
std::string statusJson(const StatusReport& report);

}  // namespace quorrel::commands
