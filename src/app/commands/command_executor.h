#pragma once

#include <functional>
#include <string>

#include "app/commands/command_line.h"
#include "app/commands/status_report.h"
#include "interfaces/key_routing_snapshot.h"

namespace quorrel {

class AppLanguage;
class AudioTapController;
class DisplayController;
class NightLightController;
class OwnVolumeKeys;

namespace platform {
class Windowing;
}

namespace commands {

// Carries out the commands of the command line in the running instance. A brightness or volume
// command is decided as the key tap decides the key (from the same routing snapshot, with the
// pointer where it is) and then goes to the same controller entry the key would reach, so it
// takes the same step and shows the same indicator. A brightness key the tap leaves to the
// system steps the built-in panel, as the system would. A volume command for an output with a
// volume of its own steps that volume, so that one binding serves every output. A step the system
// refused to apply (another program holds a display's colours) is not done, and its text says why.
// Main thread only.
class CommandExecutor {
 public:
  struct Targets {
    DisplayController& display;
    AudioTapController& audio;
    OwnVolumeKeys& ownVolume;
    const AtomicRoutingBox& routing;
    const platform::Windowing& windowing;
    std::function<void()> showPopover;
    // The language of the sentences that say why a command was not carried out.
    const AppLanguage& language;
    NightLightController& nightLight;
  };
  struct Outcome {
    // False when nothing was done; `text` then says why.
    bool done = false;
    // What to print, ending with a newline.
    std::string text;
  };

  explicit CommandExecutor(Targets targets) : t_(std::move(targets)) {}

  Outcome run(const Command& command);
  StatusReport status() const;

 private:
  Outcome brightness(const Command& command);
  // The outcome of a brightness step, given the displays before it.
  Outcome brightnessOutcome(const std::vector<ManagedDisplay>& before) const;
  // Where the tap leaves the key to the system, the system steps the built-in panel's backlight;
  // a command bound in place of the key does the same, so that the binding loses nothing.
  Outcome stepBuiltInPanel(bool up, bool fine);
  Outcome volume(const Command& command);
  Outcome nightLight(const Command& command);

  Targets t_;
};

}  // namespace commands
}  // namespace quorrel
