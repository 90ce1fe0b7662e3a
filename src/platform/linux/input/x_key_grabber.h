#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/geometry.h"
#include "platform/event_tap.h"
#include "platform/linux/x11/x_event_thread.h"

namespace quorrel::linux_backend {

// One brightness or volume key event in the system-defined event shape.
struct AuxKeyEvent {
  // The auxiliary key code (platform::kKeyType...).
  std::uint32_t keyCode = 0;
  bool isDown = false;
  // Modifier flags (platform::kEventFlagMaskShift, platform::kEventFlagMaskAlternate).
  std::uint64_t flags = 0;
  // The pointer's position in global display coordinates (origin top-left).
  Point location;
};

// Takes the brightness and volume keys (XF86MonBrightnessUp/Down, XF86AudioRaiseVolume/
// LowerVolume/Mute) with passive grabs on the root window, on a thread with its own X
// connection. Each key event goes to the decision callback on that thread; it returns true to
// consume the key, false to hand it on (the event is replayed to the focused client).
class XKeyGrabber {
 public:
  using Decide = std::function<bool(const AuxKeyEvent&)>;

  XKeyGrabber(const std::string& displayName, Decide decide);
  ~XKeyGrabber();
  // True when the connection opened and every key was grabbed (another client holding one of
  // the keys makes the grab fail).
  bool hasGrabbedKeys() const { return grabbed_; }

 private:
  void grabAll(XDisplay& display);
  void handle(XDisplay& display, XEvent& event);

  Decide decide_;
  bool grabbed_ = false;
  std::unique_ptr<XEventThread> thread_;
};

}  // namespace quorrel::linux_backend
