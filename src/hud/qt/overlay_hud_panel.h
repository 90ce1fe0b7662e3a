#pragma once

#include <memory>

#include "hud/hud_panel.h"
#include "platform/overlay_surface.h"

class QSocketNotifier;
class QTimer;
class QVariantAnimation;

namespace quorrel {

// The indicator as an overlay surface of the compositor: each change of content, place or
// opacity paints a frame into the surface's memory and presents it; the fade repaints at each
// step of its animation. The surface's events are handled on the Qt event loop. Main thread.
class OverlayHUDPanel : public HUDPanel {
 public:
  explicit OverlayHUDPanel(platform::OverlaySurface& surface);
  ~OverlayHUDPanel() override;

  void setContent(const HUDContent& content) override;
  void moveTo(Point origin) override;
  void placeOn(const platform::ScreenInfo& screen, Point origin) override;
  void setAlpha(double alpha) override;
  void orderFrontRegardless() override;
  void animateFadeOut(double seconds) override;
  void orderOut() override;

 private:
  // Paints and presents the current state once the calls of this turn of the event loop are
  // done, when the panel is shown.
  void scheduleRedraw();
  // A frame that finds no free buffer is painted once the compositor hands one back.
  void redraw();
  void handleEvents();

  platform::OverlaySurface& surface_;
  std::unique_ptr<QSocketNotifier> events_;
  std::unique_ptr<QVariantAnimation> fade_;
  std::unique_ptr<QTimer> redrawTimer_;
  HUDContent content_;
  platform::OverlayOutput output_;
  platform::OverlayPlacement placement_;
  double alpha_ = 1.0;
  bool shown_ = false;
  bool redrawWaiting_ = false;
};

}  // namespace quorrel
