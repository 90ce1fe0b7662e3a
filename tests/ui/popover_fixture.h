#pragma once

#include <memory>
#include <sstream>
#include <vector>

#include "audio/audio_tap_controller.h"
#include "display/display_fixture.h"
#include "keys/media_key_interceptor.h"
#include "services/launch_at_login_manager.h"
#include "ui/popover_view_model.h"
#include "update/update_manager.h"

namespace quorrel::testing {

// The simulated machine with every controller the popover observes, and the popover's
// view-model over them. It records which parts were announced and how often quit was asked.
struct PopoverFixture : DisplayFixture {
  std::ostringstream out;
  std::shared_ptr<AudioTapController> audio;
  std::shared_ptr<MediaKeyInterceptor> keys;
  std::unique_ptr<LaunchAtLoginManager> launchAtLogin;
  std::shared_ptr<UpdateManager> updates;
  std::unique_ptr<ui::PopoverViewModel> popover;
  std::vector<ui::PopoverPart> announced;
  int quitRequests = 0;

  ui::PopoverViewModel& startPopover() {
    start();
    audio = AudioTapController::create({sim.audio, sim.settings, dispatch, routingBox, indicator,
                                        *controller, "com.tovarek.quorrel"});
    keys = MediaKeyInterceptor::create(sim.eventTaps, dispatch, routingBox, *controller, *audio);
    launchAtLogin = std::make_unique<LaunchAtLoginManager>(sim.loginItems, out);
    updates = std::make_shared<UpdateManager>(platform(), *language);
    popover = std::make_unique<ui::PopoverViewModel>(
        ui::PopoverViewModel::Controllers{*controller, *audio, *keys, *launchAtLogin, *updates,
                                          *language, sim.eventTaps, sim.system, dispatch.main()},
        [this] { ++quitRequests; }, [this](ui::PopoverPart part) { announced.push_back(part); });
    dispatch.runUntilIdle();
    return *popover;
  }

  bool wasAnnounced(ui::PopoverPart part) const {
    for (ui::PopoverPart p : announced) {
      if (p == part) return true;
    }
    return false;
  }
};

}  // namespace quorrel::testing
