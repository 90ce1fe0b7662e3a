#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
// connection. Each key is grabbed on its own, in every modifier combination; a combination
// another client holds is refused (BadAccess) without costing the others, and is tried again
// by `retry` and after every keymap change. Each key event goes to the decision callback on that
// thread; it returns true to consume the key, false to hand it on (the event is replayed to the
// focused client).
class XKeyGrabber {
 public:
  using Decide = std::function<bool(const AuxKeyEvent&)>;

  XKeyGrabber(const std::string& displayName, Decide decide);
  ~XKeyGrabber();
  // True when the connection opened and at least one key is ours in some combination.
  bool hasGrabbedKeys() const { return takenKeys_.load() != 0; }
  // The keys of which another client holds at least one combination, as auxiliary key codes in
  // ascending order. A key without a key code in the keymap is neither held nor ours. Any thread.
  std::vector<std::uint32_t> keysHeldElsewhere() const;
  // Grabs the combinations held elsewhere again and returns when the server has answered.
  // Not on the grabber's thread.
  void retry();

 private:
  struct Grabs;
  // On the grabber's thread: grabs every combination not held yet and publishes the outcome.
  void grabMissing(XDisplay& display);
  // After a keymap change: grabs that follow a key to its new key code.
  void followKeymap(XDisplay& display);
  void handle(XDisplay& display, XEvent& event);

  Decide decide_;
  std::unique_ptr<Grabs> grabs_;
  // One bit per key of the grabber's list: ours in some combination; held elsewhere in some.
  std::atomic<std::uint32_t> takenKeys_{0};
  std::atomic<std::uint32_t> heldElsewhere_{0};
  std::unique_ptr<XEventThread> thread_;
};

}  // namespace quorrel::linux_backend
