#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/published.h"
#include "ui/audio_section.h"
#include "ui/display_section.h"
#include "ui/popover_frame.h"
#include "ui/night_light_row.h"
#include "ui/settings_rows.h"

namespace quorrel {
class AppLanguage;
class AudioTapController;
class DisplayController;
class NightLightController;
class LaunchAtLoginManager;
class MediaKeyInterceptor;
class Queue;
class UpdateManager;
namespace platform {
class EventTaps;
class System;
class Windowing;
}
}  // namespace quorrel

namespace quorrel::ui {

// The popover's parts that are rebuilt separately.
enum class PopoverPart { frame, displays, audio, settings };

// The popover's root: observes the long-lived controllers without owning them, builds what each
// part shows and carries out every control's action. Main thread only.
class PopoverViewModel {
 public:
  struct Controllers {
    DisplayController& displays;
    NightLightController& nightLight;
    AudioTapController& audio;
    MediaKeyInterceptor& keys;
    LaunchAtLoginManager& launchAtLogin;
    UpdateManager& updates;
    AppLanguage& language;
    // The accessibility trust check with its system prompt.
    platform::EventTaps& eventTaps;
    // Opens the system settings page of the audio permission.
    platform::System& system;
    // The session's notices under the header.
    platform::Windowing& windowing;
    // The main queue, for the update check the updates button starts.
    Queue& mainQueue;
  };

  // `onChange` is told which part to rebuild whenever a value it shows is assigned; `onQuit`
  // asks the application to terminate.
  PopoverViewModel(Controllers controllers, std::function<void()> onQuit,
                   std::function<void(PopoverPart)> onChange);
  PopoverViewModel(const PopoverViewModel&) = delete;
  PopoverViewModel& operator=(const PopoverViewModel&) = delete;

  PopoverFrame frame() const;
  DisplaySection displays() const;
  AudioSection audio() const;
  SettingsRows settings() const;
  NightLightRow nightLight() const;

  // Header and footer.
  void toggleLanguage();
  void installUpdate();
  void quit();
  // Every external display to full brightness without the indicator; the built-in panel stays.
  void resetBrightness();
  // Starts a user-initiated update check on the main queue and returns at once.
  void checkForUpdates();

  // Keyboard-permission card: shows the system's accessibility prompt, then records the
  // current answer, which starts the key tap if the process is trusted by now and tries again
  // for the keys another program held.
  void grantAccessibility();

  // Display section.
  void rescanDisplays();
  // Every slider value change goes straight to the display, without the indicator.
  void dragBrightnessSlider(std::uint32_t displayID, double value);
  void choosePreset(std::uint32_t displayID, double level);
  // The switch "Hardware, then dimming" of a DDC/CI display.
  void setCombinedRange(std::uint32_t displayID, bool on);

  // Audio section. The mute button flips the mute flag without the indicator; the slider sets
  // the volume without it.
  void toggleMute();
  void dragVolumeSlider(double value);
  void setBoostEnabled(bool on);
  // "Reconnect" and "Retry".
  void reconnect();
  void openAudioSettings();
  // A device chip or a switch button.
  void selectOutputDevice(const std::string& deviceUID);

  // Settings rows. Launch at login asks the manager, which re-reads the system's status, so a
  // failed registration flips the switch back.
  void setSyncAllDisplays(bool on);
  void setAllowUltraDim(bool on);
  void setLaunchAtLogin(bool on);
  // Off, on, or the schedule (sunset to sunrise where a position is stored, else fixed times).
  void chooseNightLight(NightLightRow::Choice choice);

 private:
  template <class T>
  void observe(const Observable<T>& value, std::vector<PopoverPart> parts);
  bool hasAccessibilityPermission() const;

  Controllers controllers_;
  std::function<void()> onQuit_;
  std::function<void(PopoverPart)> onChange_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace quorrel::ui
