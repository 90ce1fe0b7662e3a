#pragma once

#include "platform/platform.h"
#include "platform/sim/sim_audio_hardware.h"
#include "platform/sim/sim_bundles.h"
#include "platform/sim/sim_displays.h"
#include "platform/sim/sim_event_tap.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_login_items.h"
#include "platform/sim/sim_network.h"
#include "platform/sim/sim_settings_store.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_update_support.h"
#include "platform/sim/sim_windowing.h"

namespace quorrel::sim {

// The simulated Mac: every platform area in memory, with typed knobs on each. Tests pair it with
// a VirtualDispatcher; the simulator app with real threads.
class SimPlatform {
  // Declared first so that every simulated area can be handed the dispatcher.
  Dispatcher& dispatcher_;

 public:
  explicit SimPlatform(Dispatcher& dispatcher);

  platform::Platform& platform() { return platform_; }
  Dispatcher& dispatcher() { return dispatcher_; }

  SimSettingsStore settings;
  SimSystem system;
  SimLoginItems loginItems;
  SimWindowing windowing;
  SimDisplays displays{dispatcher_};
  SimAudioHardware audio{dispatcher_};
  SimEventTaps eventTaps;
  // Declared before the network, which saves downloads into it.
  SimFiles files;
  SimNetwork network;
  SimBundles bundles;
  SimProcesses processes;
  SimCodeSignature codeSignature;
  SimAlerts alerts;
  SimApplication application;

 private:
  platform::Platform platform_;
};

}  // namespace quorrel::sim
