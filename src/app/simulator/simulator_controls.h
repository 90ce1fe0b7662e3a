#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/simulator/sample_picture.h"
#include "platform/event_tap.h"
#include "platform/sim/sim_platform.h"

namespace quorrel::simulator {

// The machine `quorrel --simulate` starts with.
struct DefaultScenario {
  platform::DisplayID builtIn = 0;
  // The 5K iMac panel on its JRY "TYPE C" driver board.
  platform::DisplayID panel5K = 0;
  // A monitor right of the panel that takes its backlight over DDC/CI.
  platform::DisplayID ddcMonitor = 0;
  // The board's speakers, which have no hardware volume; the default output.
  platform::AudioObjectID boardSpeakers = 0;
  platform::AudioObjectID laptopSpeakers = 0;
  platform::AudioObjectID blackHole = 0;
};

// A laptop with its panel's backlight at 80 % and a 5K iMac panel on a JRY board, the board's
// speakers as the default output, the laptop's speakers and "BlackHole 2ch"; other programs
// play a steady tone; the accessibility and audio permissions are granted.
DefaultScenario addDefaultScenario(sim::SimPlatform& sim);

enum class SimulatedKey { brightnessDown, brightnessUp, volumeDown, volumeUp, mute };

// What one simulated display shows.
struct DisplayPicture {
  platform::DisplayID id = 0;
  // The screen's name and how the display is lit, for example "TYPE C · white at 40 %".
  std::string caption;
  RGBPicture picture;
  // The display as the popover names it, with the popover's percentage ("5K iMac Display ·
  // 40%"); the screen's name while the popover does not list it.
  std::string title;
  // How the display is lit alone ("white at 40 %").
  std::string lighting;
};

// What the popover shows of one display.
struct PopoverLevel {
  std::string name;
  double level = 1.0;
};

// What the pictures of the displays are drawn from: equal looks give equal pictures.
struct DisplaysLook {
  struct Display {
    platform::DisplayID id = 0;
    std::string screenName;
    std::uint32_t pixelsWide = 0;
    std::uint32_t pixelsHigh = 0;
    bool isBuiltIn = false;
    std::optional<float> backlight;
    // The level of a DDC/CI monitor's own backlight.
    std::optional<platform::DdcLevel> monitorBacklight;
    std::optional<sim::SimTransferTable> table;
    bool operator==(const Display&) const = default;
  };
  std::vector<Display> displays;
  bool asleep = false;
  platform::DisplayID pointed = 0;
  bool operator==(const DisplaysLook&) const = default;
};

// One device the default output can be switched to.
struct OutputChoice {
  platform::AudioObjectID id = 0;
  std::string name;
  bool isDefault = false;
  bool operator==(const OutputChoice&) const = default;
};

// The loudest sample of the last audio cycle's output buffers, 0 for none.
double peakLevel(const std::vector<std::vector<float>>& buffers);

// What the simulator's buttons do to the simulated machine, and what its views read from it.
// Main thread (the thread that runs the main queue).
class SimulatorControls {
 public:
  // What the system does with a brightness key Quorrel leaves to it: one step of the built-in
  // panel's backlight.
  static constexpr double kSystemBrightnessStep = 1.0 / 16;
  // The version the landing page offers after `publishNewerVersion`.
  static constexpr const char* kNewerVersion = "1.1.0";

  SimulatorControls(sim::SimPlatform& sim, DefaultScenario scenario);

  // Where the pictures' titles take the popover's names and levels from; nullopt for a display
  // the popover does not list.
  void setPopoverLevels(std::function<std::optional<PopoverLevel>(platform::DisplayID)> levels) {
    popoverLevels_ = std::move(levels);
  }

  // The pointer rests in the middle of the display's screen; brightness keys act there.
  void pointAt(platform::DisplayID display);
  platform::DisplayID pointedDisplay() const { return pointed_; }

  // Presses and releases `key` through the event tap, with Option and Shift held when
  // `withOptionShift`. Returns whether Quorrel took the key; a brightness key it leaves to the
  // system steps the built-in backlight, as the system would.
  bool press(SimulatedKey key, bool withOptionShift);

  // The 5K panel's cable; the board's speakers come and go with it.
  bool isPanel5KPlugged() const { return !unpluggedPanel_.has_value(); }
  void plugPanel5K();
  void unplugPanel5K();

  // Sleep darkens every display; waking drops the transfer tables, as the system does, and
  // tells the program.
  bool isAsleep() const { return asleep_; }
  void sleep() { asleep_ = true; }
  void wake();

  bool hasAccessibilityPermission();
  void setAccessibilityPermission(bool granted);

  // Whether the audio bridge may tap the other programs' audio. Takes effect at the next build.
  bool hasAudioPermission() const { return audioPermission_; }
  void setAudioPermission(bool granted);

  // The devices with outputs, in the system's order (the bridge's own device left out), and the
  // system's choice among them.
  std::vector<OutputChoice> outputs();
  void setDefaultOutput(platform::AudioObjectID device);
  // The loudest sample the running bridge played in its last cycle; 0 while none runs.
  double outputLevel() const;

  // Makes the landing page offer kNewerVersion.
  void publishNewerVersion(const std::string& landingPageURL);

  // Every online display as it looks now, `height` pixels high.
  std::vector<DisplayPicture> pictures(int height) const;
  // What `pictures` draws from; cheap enough to compare every refresh.
  DisplaysLook displaysLook() const;
  // The captions of every online display, separated by "; ".
  std::string displaysReport() const;

 private:
  std::string screenName(platform::DisplayID display) const;
  void stepSystemBacklight(bool up);
  sim::SimDisplay described(platform::DisplayID display) const;

  sim::SimPlatform& sim_;
  DefaultScenario scenario_;
  platform::DisplayID pointed_ = 0;
  // The panel as it was listed before it was unplugged.
  std::optional<sim::SimDisplay> unpluggedPanel_;
  std::string unpluggedScreenName_;
  std::vector<platform::RegistryService> unpluggedRegistry_;
  bool asleep_ = false;
  bool audioPermission_ = true;
  std::function<std::optional<PopoverLevel>(platform::DisplayID)> popoverLevels_;
};

}  // namespace quorrel::simulator
