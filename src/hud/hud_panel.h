#pragma once

#include "base/geometry.h"
#include "hud/hud_content.h"
#include "platform/windowing.h"

namespace quorrel {

// The indicator's window as HUDWindowController drives it: a 204 × 204 borderless panel that
// never takes focus or clicks, above full-screen windows, on every workspace. The window system
// behind it creates the window on first use and keeps it. Main thread only.
class HUDPanel {
 public:
  virtual ~HUDPanel() = default;

  // Replaces what the panel draws.
  virtual void setContent(const HUDContent& content) = 0;
  // Moves the panel's bottom-left corner to `origin` in screen coordinates (origin at the
  // bottom-left corner of the main screen, y upwards).
  virtual void moveTo(Point origin) = 0;
  // Moves the panel to `origin` on `screen`, the screen that holds it. Window systems that put a
  // panel on an output of their choosing use the screen; the others move it as moveTo does.
  virtual void placeOn(const platform::ScreenInfo& screen, Point origin) {
    (void)screen;
    moveTo(origin);
  }
  // Sets the opacity at once, ending a running fade.
  virtual void setAlpha(double alpha) = 0;
  // Brings the panel in front of every window without activating the program.
  virtual void orderFrontRegardless() = 0;
  // Animates the opacity to 0 over `seconds`. The controller decides by its own clock when the
  // fade is over; the animation only shows it.
  virtual void animateFadeOut(double seconds) = 0;
  // Hides the panel.
  virtual void orderOut() = 0;
};

}  // namespace quorrel
