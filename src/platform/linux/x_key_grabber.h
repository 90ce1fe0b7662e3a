#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/geometry.h"
#include "platform/linux/x_event_thread.h"

namespace quorrel::linux_backend {

// The auxiliary key codes the interceptor decodes.
namespace aux_key {
constexpr std::uint32_t kSoundUp = 0;
constexpr std::uint32_t kSoundDown = 1;
constexpr std::uint32_t kBrightnessUp = 2;
constexpr std::uint32_t kBrightnessDown = 3;
constexpr std::uint32_t kMute = 7;
}  // namespace aux_key

// One brightness or volume key event in the system-defined event shape.
struct AuxKeyEvent {
  // The auxiliary key code (aux_key).
  std::uint32_t keyCode = 0;
  bool isDown = false;
  // Modifier flags with the shift (0x20000) and option (0x80000) bits.
  std::uint64_t flags = 0;
  // The pointer's position in global display coordinates (origin top-left).
  Point location;
};

// Event fields of the system-defined event that carries an auxiliary key.
namespace sysdefined {
constexpr std::uint32_t kEventType = 14;
constexpr std::int16_t kAuxControlSubtype = 8;
constexpr std::uint32_t kKeyDownState = 0x0A;
constexpr std::uint32_t kKeyUpState = 0x0B;
constexpr std::uint64_t kShiftFlag = 0x20000;
constexpr std::uint64_t kOptionFlag = 0x80000;
// data1: key code in bits 16-31, key state in bits 8-15.
inline std::int64_t data1(const AuxKeyEvent& event) {
  return std::int64_t(event.keyCode) << 16 | std::int64_t(event.isDown ? kKeyDownState : kKeyUpState) << 8;
}
}  // namespace sysdefined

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
