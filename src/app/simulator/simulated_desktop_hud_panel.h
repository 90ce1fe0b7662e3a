#pragma once

#include <functional>

#include "base/geometry.h"
#include "hud/hud_panel.h"
#include "platform/windowing.h"

namespace quorrel::simulator {

// Where a point of the simulated desktop (the union of the simulated screens' frames) lies on a
// real screen of `real` size, both with the origin at the bottom-left corner and y upwards:
// the desktop is stretched over the real screen.
Point onRealScreen(Point simulated, const Rect& simulatedDesktop, const Size& real);

// The indicator's window while the program runs on the simulated machine: the simulated screens
// are not this desktop's, so the panel is moved to where its simulated place lies on the real
// screen, kept whole on it. Everything else goes to `panel` unchanged. Main thread.
class SimulatedDesktopHUDPanel : public HUDPanel {
 public:
  SimulatedDesktopHUDPanel(HUDPanel& panel, const platform::Windowing& simulatedScreens,
                           std::function<Size()> realScreenSize);

  void setContent(const HUDContent& content) override { panel_.setContent(content); }
  void moveTo(Point origin) override;
  void setAlpha(double alpha) override { panel_.setAlpha(alpha); }
  void orderFrontRegardless() override { panel_.orderFrontRegardless(); }
  void animateFadeOut(double seconds) override { panel_.animateFadeOut(seconds); }
  void orderOut() override { panel_.orderOut(); }

 private:
  HUDPanel& panel_;
  const platform::Windowing& simulatedScreens_;
  std::function<Size()> realScreenSize_;
};

}  // namespace quorrel::simulator
