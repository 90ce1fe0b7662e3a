#pragma once

#include <memory>
#include <sstream>
#include <vector>

#include "audio/audio_tap_controller.h"
#include "composition/app_controllers.h"
#include "display/display_fixture.h"
#include "keys/media_key_interceptor.h"
#include "services/launch_at_login_manager.h"
#include "ui/popover_controllers.h"
#include "ui/popover_view_model.h"
#include "update/update_manager.h"

namespace quorrel::test_support {

// The simulated machine with the program's controllers, created as the app creates them, and
// the popover's view-model over them. It records which parts were announced and how often quit
// was asked.
struct PopoverFixture : DisplayFixture {
  std::ostringstream out;
  std::unique_ptr<AppControllers> controllers;
  AudioTapController* audio = nullptr;
  MediaKeyInterceptor* keys = nullptr;
  std::unique_ptr<LaunchAtLoginManager> launchAtLogin;
  UpdateManager* updates = nullptr;
  std::unique_ptr<ui::PopoverViewModel> popover;
  std::vector<ui::PopoverPart> announced;
  int quitRequests = 0;
  // The system the popover asks for the desktop's conventions and opens pages with; the
  // simulated Mac's unless a test sets another before `startPopover`.
  platform::System* desktopSystem = nullptr;

  ~PopoverFixture() {
    // The view-model goes before the controllers it observes, and they go in their own order.
    popover.reset();
    controller.reset();
    controllers.reset();
  }

  ui::PopoverViewModel& startPopover() {
    language = std::make_unique<AppLanguage>(sim.settings, sim.system);
    controllers = std::make_unique<AppControllers>(
        AppControllers::Collaborators{platform(), routingBox, indicator, *language});
    controllers->create();
    controller = controllers->display()->shared_from_this();
    audio = controllers->audio();
    keys = controllers->keyInterceptor();
    updates = controllers->updates().get();
    launchAtLogin = std::make_unique<LaunchAtLoginManager>(sim.loginItems, out);
    const ui::PopoverViewModel::Controllers c =
        ui::popoverControllers(*controllers, *launchAtLogin, *language, platform());
    popover = std::make_unique<ui::PopoverViewModel>(
        ui::PopoverViewModel::Controllers{c.displays, c.nightLight, c.audio, c.keys, c.launchAtLogin, c.updates, c.language,
                                          c.eventTaps, desktopSystem ? *desktopSystem : c.system, c.windowing,
                                          c.mainQueue},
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

}  // namespace quorrel::test_support
