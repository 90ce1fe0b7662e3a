#pragma once

#include <memory>

#include "hud/hud_panel.h"

namespace quorrel {

class HUDWindow;

// The indicator's window on Qt: a frameless, translucent, always-on-top tool window that
// bypasses the window manager (so it shows on every workspace and above full-screen windows),
// never takes focus and lets clicks through. Created on the first call and kept. Main thread.
class QtHUDPanel : public HUDPanel {
 public:
  QtHUDPanel();
  ~QtHUDPanel() override;

  void setContent(const HUDContent& content) override;
  void moveTo(Point origin) override;
  void setAlpha(double alpha) override;
  void orderFrontRegardless() override;
  void animateFadeOut(double seconds) override;
  void orderOut() override;

 private:
  HUDWindow& window();

  std::unique_ptr<HUDWindow> window_;
};

}  // namespace quorrel
