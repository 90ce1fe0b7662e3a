#pragma once

#include <string>
#include <vector>

#include "audio/audio_tap_status.h"
#include "display/managed_display.h"

namespace quorrel::commands {

// What `quorrel status` reports: the displays and the audio as the controllers hold them.
struct StatusReport {
  std::vector<ManagedDisplay> displays;
  AudioTapStatus audio;
  double volume = 0;
  bool muted = false;
};

// One line per display ("DELL U2720Q: 40% (software dimming)", "DELL U2720Q: 40% (monitor
// control, not answering)"), then one for the audio.
std::string statusLines(const StatusReport& report);
// The display lines alone, each ending with a newline.
std::string displayLines(const std::vector<ManagedDisplay>& displays);
// The line for the audio alone, without a newline ("Audio: TYPE C at 44% (Quorrel's volume)").
std::string audioLine(const StatusReport& report);
// One JSON document with a "displays" array and an "audio" object, for scripts. Levels are
// fractions of 1, a level kept in single precision as its shortest decimal (0.8, not
// 0.800000011920929). A DDC/CI display also says whether its monitor answers ("answering").
std::string statusJson(const StatusReport& report);

}  // namespace quorrel::commands
