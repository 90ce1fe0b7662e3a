#pragma once

#include "platform/mac/mac_audio_carrier.h"
#include "platform/platform.h"
#include "platform/sim/audio/sim_audio_hardware.h"
#include "platform/sim/display/sim_displays.h"
#include "platform/sim/display/sim_windowing.h"
#include "platform/sim/input/sim_event_taps.h"
#include "platform/sim/system/sim_alerts.h"
#include "platform/sim/system/sim_application.h"
#include "platform/sim/system/sim_bundles.h"
#include "platform/sim/system/sim_files.h"
#include "platform/sim/system/sim_login_items.h"
#include "platform/sim/system/sim_processes.h"
#include "platform/sim/system/sim_settings_store.h"
#include "platform/sim/system/sim_system.h"
#include "platform/sim/system/sim_wall_clock.h"
#include "platform/sim/update/sim_code_signature.h"
#include "platform/sim/update/sim_network.h"

namespace quorrel::sim {

// The simulated Mac: every platform area in memory, with typed knobs on each. Tests pair it with
// a VirtualDispatcher; the simulator app with real threads, and with the application shell's
// alerts and quit request in place of the simulated ones.
class SimPlatform {
  // Declared first so that every simulated area can be handed the dispatcher.
  Dispatcher& dispatcher_;

 public:
  explicit SimPlatform(Dispatcher& dispatcher);
  SimPlatform(Dispatcher& dispatcher, platform::Alerts& shellAlerts,
              platform::Application& shellApplication);

  platform::Platform& platform() { return platform_; }
  Dispatcher& dispatcher() { return dispatcher_; }

  SimSettingsStore settings;
  SimSystem system;
  SimLoginItems loginItems;
  SimWindowing windowing;
  SimDisplays displays{dispatcher_};
  SimAudioHardware audio{dispatcher_};
  // The bridge carrier the program sees: the Mac's call sequence over the simulated hardware.
  mac::MacAudioCarrier audioCarrier{audio};
  SimEventTaps eventTaps;
  // Declared before the network, which saves downloads into it.
  SimFiles files;
  SimNetwork network;
  SimBundles bundles;
  SimProcesses processes;
  SimCodeSignature codeSignature;
  SimAlerts alerts;
  SimApplication application;
  SimWallClock wallClock{dispatcher_};

 private:
  platform::Platform platform_;
};

}  // namespace quorrel::sim
