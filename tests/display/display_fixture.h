#pragma once

#include <memory>

#include "display/display_controller.h"
#include "platform/sim/display/sim_display_scenarios.h"
#include "services/app_language.h"
#include "support/recording_level_indicator.h"
#include "support/sim_fixture.h"

namespace quorrel::test_support {

// The simulated machine with what a display controller needs; `start` creates the controller
// and lets its first scan publish.
struct DisplayFixture : SimFixture {
  AtomicRoutingBox routingBox;
  RecordingLevelIndicator indicator;
  std::unique_ptr<AppLanguage> language;
  std::shared_ptr<DisplayController> controller;

  DisplayController& start() {
    language = std::make_unique<AppLanguage>(sim.settings, sim.system);
    controller = create();
    dispatch.runUntilIdle();
    return *controller;
  }

  // A controller over the simulated machine, as `start` makes it.
  std::shared_ptr<DisplayController> create() {
    return DisplayController::create(
        {dispatch, sim.settings, sim.windowing, sim.displays, routingBox, indicator, *language});
  }

  const ManagedDisplay& display(std::uint32_t id) const {
    for (const ManagedDisplay& d : controller->displays()) {
      if (d.id == id) return d;
    }
    throw std::out_of_range("no such display");
  }

  // The top entry of the display's current transfer table; nullopt while none is set.
  std::optional<float> tableTop(std::uint32_t id) const {
    auto table = sim.displays.transferTable(id);
    if (!table) return std::nullopt;
    return table->red.back();
  }

  // Puts the pointer in the middle of the screen of display `id`.
  void pointAt(std::uint32_t id) {
    for (const platform::ScreenInfo& s : sim.windowing.screens()) {
      if (s.number == id) sim.windowing.setMouseLocation(Point{s.frame.midX(), s.frame.midY()});
    }
  }
};

}  // namespace quorrel::test_support
