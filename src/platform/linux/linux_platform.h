#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "platform/linux/audio/audio_carrier_choice.h"
#include "platform/linux/desktop_options.h"
#include "platform/linux/display/linux_displays.h"
#include "platform/linux/input/linux_event_taps.h"
#include "platform/linux/system/json_file_settings_store.h"
#include "platform/linux/system/linux_bundles.h"
#include "platform/linux/system/linux_files.h"
#include "platform/linux/system/linux_processes.h"
#include "platform/linux/system/linux_system.h"
#include "platform/linux/system/linux_wall_clock.h"
#include "platform/linux/system/xdg_autostart_login_items.h"
#include "platform/linux/update/linux_code_signature.h"
#include "platform/linux/update/linux_network.h"
#include "platform/linux/x11/linux_windowing.h"
#include "platform/platform.h"

namespace quorrel::linux_backend {

// The real Linux desktop: every platform area the program reaches, owned here. Settings live in
// $XDG_CONFIG_HOME/quorrel/, the login item in $XDG_CONFIG_HOME/autostart/. Reports of the
// settings file go to `out`. The alerts and the quit request are the application shell's. The
// user's own X display, sound server and backlight unless `options` name others.
class LinuxPlatform {
  Dispatcher& dispatcher_;

 public:
  LinuxPlatform(Dispatcher& dispatcher, platform::Alerts& alerts, platform::Application& application,
                std::ostream& out, const DesktopOptions& options = {});

  platform::Platform& platform() { return platform_; }

  JsonFileSettingsStore settings;
  LinuxSystem system;
  XdgAutostartLoginItems loginItems;
  LinuxFiles files;
  LinuxNetwork network;
  LinuxBundles bundles;
  LinuxProcesses processes;
  LinuxWallClock wallClock;
  LinuxCodeSignature codeSignature;
  LinuxWindowing windowing;
  LinuxDisplays displays;
  // The carrier the session's facts choose.
  std::unique_ptr<platform::AudioCarrier> audio;
  LinuxEventTaps eventTaps;

 private:
  platform::Platform platform_;
  // Dropped first: they reach into the displays and the windowing.
  std::vector<Subscription> screensFollowDisplays_;
};

// What the displays found out about the session that the windowing shows: their notice about
// software dimming, and, when the displays are a compositor's, the numbering of XWayland's
// screens after them (so that the screen under the pointer is the display under it). The
// screens are read again after every reconfiguration and wake the displays report, which may
// reach the displays before the windowing's own watch; the subscriptions that do it are kept
// by the caller while both live. Main thread.
[[nodiscard]] std::vector<Subscription> joinDisplaysAndScreens(LinuxDisplays& displays, LinuxWindowing& windowing);

}  // namespace quorrel::linux_backend
