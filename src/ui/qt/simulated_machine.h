#pragma once

// A simulated machine with the controllers the popover observes, for the programs that render
// or time the popover offscreen (the snapshot tool and the popover benchmark).

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/services/app_language.h"
#include "app/services/launch_at_login_manager.h"
#include "audio/audio_tap_controller.h"
#include "base/virtual_dispatch.h"
#include "display/display_controller.h"
#include "keys/media_key_interceptor.h"
#include "platform/sim/sim_platform.h"
#include "ui/popover_view_model.h"
#include "update/update_manager.h"

namespace quorrel::ui {

class SilentIndicator : public LevelIndicator {
 public:
  void show(HUDKind, const std::string&, std::optional<std::uint32_t>, double) override {}
};

// One simulated machine with the controllers the popover observes; `start` creates them.
struct SimulatedMachine {
  VirtualDispatcher dispatch;
  sim::SimPlatform sim{dispatch};
  AtomicRoutingBox routingBox;
  SilentIndicator indicator;
  std::unique_ptr<AppLanguage> language;
  std::shared_ptr<DisplayController> displays;
  std::shared_ptr<AudioTapController> audio;
  std::shared_ptr<MediaKeyInterceptor> keys;
  std::unique_ptr<LaunchAtLoginManager> launchAtLogin;
  std::shared_ptr<UpdateManager> updates;

  void start(bool english) {
    sim.system.setPreferredLanguages({english ? "en-US" : "de-DE"});
    language = std::make_unique<AppLanguage>(sim.settings, sim.system);
    displays = DisplayController::create(sim.platform(), routingBox, indicator, *language);
    audio = AudioTapController::create(
        {sim.audio, sim.settings, dispatch, routingBox, indicator, *displays, "com.tovarek.quorrel"});
    keys = MediaKeyInterceptor::create(sim.eventTaps, dispatch, routingBox, *displays, *audio);
    launchAtLogin = std::make_unique<LaunchAtLoginManager>(sim.loginItems, std::cout);
    updates = std::make_shared<UpdateManager>(sim.platform(), *language);
    dispatch.runUntilIdle();
  }

  PopoverViewModel::Controllers controllers() {
    return {*displays, *audio,         *keys,        *launchAtLogin, *updates,
            *language, sim.eventTaps, sim.system, dispatch.main()};
  }
};

}  // namespace quorrel::ui
