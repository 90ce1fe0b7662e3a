#pragma once

// The simulated machine in virtual time with the program's controllers, created as the program
// creates them, for the programs and tests that render or time the popover offscreen (the
// snapshot tool, the popover benchmark, the popover model's tests).

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_tap_controller.h"
#include "base/virtual_dispatch.h"
#include "composition/app_controllers.h"
#include "display/display_controller.h"
#include "interfaces/level_indicator.h"
#include "keys/media_key_interceptor.h"
#include "platform/sim/sim_platform.h"
#include "services/app_language.h"
#include "services/launch_at_login_manager.h"
#include "ui/popover_controllers.h"
#include "update/update_manager.h"

namespace quorrel::simulator {

class SilentIndicator : public LevelIndicator {
 public:
  void show(HUDKind, const std::string&, std::optional<std::uint32_t>, double) override {}
};

// Prepare `sim` first; `start` creates the controllers and lets their first work finish.
struct SimulatedMachine {
  VirtualDispatcher dispatch;
  sim::SimPlatform sim{dispatch};
  AtomicRoutingBox routingBox;
  SilentIndicator indicator;
  std::unique_ptr<AppLanguage> language;
  std::unique_ptr<AppControllers> appControllers;
  std::unique_ptr<LaunchAtLoginManager> launchAtLogin;
  DisplayController* displays = nullptr;
  AudioTapController* audio = nullptr;
  MediaKeyInterceptor* keys = nullptr;
  UpdateManager* updates = nullptr;

  void start(bool english) {
    sim.system.setPreferredLanguages({english ? "en-US" : "de-DE"});
    language = std::make_unique<AppLanguage>(sim.settings, sim.system);
    appControllers = std::make_unique<AppControllers>(
        AppControllers::Collaborators{sim.platform(), routingBox, indicator, *language});
    appControllers->create();
    displays = appControllers->display();
    audio = appControllers->audio();
    keys = appControllers->keyInterceptor();
    updates = appControllers->updates().get();
    launchAtLogin = std::make_unique<LaunchAtLoginManager>(sim.loginItems, std::cout);
    dispatch.runUntilIdle();
  }

  // The popover's collaborators, after `start`.
  ui::PopoverViewModel::Controllers controllers() {
    return ui::popoverControllers(*appControllers, *launchAtLogin, *language, sim.platform());
  }
};

}  // namespace quorrel::simulator
