#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"

namespace quorrel::platform {

// Event types as the tap reports them. System-defined events carry the auxiliary keys
// (brightness, volume, media playback); the two notifications tell the tap's callback that the
// system switched the tap off.
inline constexpr std::uint32_t kEventTypeSystemDefined = 14;
inline constexpr std::uint32_t kEventTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr std::uint32_t kEventTapDisabledByUserInput = 0xFFFFFFFF;

// The event mask bit of an event type below 64.
constexpr std::uint64_t eventMaskBit(std::uint32_t type) { return std::uint64_t{1} << type; }

// Modifier flag masks of TapEvent::flags.
inline constexpr std::uint64_t kEventFlagMaskShift = 0x20000;
inline constexpr std::uint64_t kEventFlagMaskAlternate = 0x80000;

// One event as a tap delivers it to its callback.
struct TapEvent {
  std::uint32_t type = 0;
  // The system-defined event's subtype (8 for auxiliary control buttons); nullopt when the
  // backend could not read the event as a system-defined event at all.
  std::optional<std::int16_t> subtype;
  // The system-defined event's first data word: key code in bits 16-31, key state in bits 8-15
  // (0x0A down, 0x0B up), repeat flag in bit 0.
  std::int64_t data1 = 0;
  // Modifier flags held with the event (kEventFlagMask...).
  std::uint64_t flags = 0;
  // The pointer's position in global display coordinates (origin at the top-left corner of the
  // main display, y growing downwards).
  Point location;
  bool operator==(const TapEvent&) const = default;
};

// The system-defined subtype of auxiliary control buttons and the key states of their data word.
inline constexpr std::int16_t kAuxControlButtonsSubtype = 8;
inline constexpr std::uint32_t kAuxKeyStateDown = 0x0A;
inline constexpr std::uint32_t kAuxKeyStateUp = 0x0B;

// Auxiliary key codes of the keyboard's key map (bits 16-31 of the data word).
inline constexpr std::uint32_t kKeyTypeSoundUp = 0;
inline constexpr std::uint32_t kKeyTypeSoundDown = 1;
inline constexpr std::uint32_t kKeyTypeBrightnessUp = 2;
inline constexpr std::uint32_t kKeyTypeBrightnessDown = 3;
inline constexpr std::uint32_t kKeyTypeMute = 7;

// The event a backend delivers for an auxiliary key (for example a brightness or volume key)
// going down or up.
inline TapEvent auxiliaryKeyEvent(std::uint32_t keyCode, bool isDown, std::uint64_t flags = 0,
                                  Point location = {}) {
  TapEvent event;
  event.type = kEventTypeSystemDefined;
  event.subtype = kAuxControlButtonsSubtype;
  const std::uint32_t state = isDown ? kAuxKeyStateDown : kAuxKeyStateUp;
  event.data1 = static_cast<std::int64_t>((keyCode << 16) | (state << 8));
  event.flags = flags;
  event.location = location;
  return event;
}

// What the callback makes of an event: hand it on to the system, or swallow it.
enum class TapVerdict { pass, consume };

// Where a tap sits in the event stream: at the hardware input point, or where events enter the
// login session. The values are the system's.
enum class TapLocation { hid = 0, session = 1 };

// Called for every event the tap sees, on the thread whose run loop serves the tap. It must
// return quickly: a backend may switch off a tap whose callback is slow (and then delivers
// kEventTapDisabledByTimeout). Notifications are delivered even while the tap is disabled;
// their verdict is ignored.
using TapCallback = std::function<TapVerdict(const TapEvent&)>;

// An active event filter: it sees the events of its mask before any application does.
class EventTap {
 public:
  virtual ~EventTap() = default;

  // Switches delivery on or off; while off, every event goes on to the system untouched. A new
  // tap starts disabled. No effect after `invalidate`. Any thread.
  virtual void setEnabled(bool enabled) = 0;
  // Ends the tap for good: no further callback starts, and a run loop that served it stops
  // serving it (a run loop left with no valid tap returns from `run`). Idempotent. Any thread.
  virtual void invalidate() = 0;
};

// The event loop of a tap thread. A backend serves the taps added to it here (on Linux: the
// thread's own X connection and its key grabs).
class TapRunLoop {
 public:
  virtual ~TapRunLoop() = default;

  // Starts serving `tap` in this loop; an invalidated tap is not added. The loop's own thread.
  virtual void addTap(const std::shared_ptr<EventTap>& tap) = 0;
  // Stops serving `tap`; no effect when it is not served here. The loop's own thread.
  virtual void removeTap(const std::shared_ptr<EventTap>& tap) = 0;
  // Delivers events to the served taps' callbacks until `stop` is called or no valid tap is
  // left (so it returns at once when none was added). The loop's own thread.
  virtual void run() = 0;
  // Makes the running `run` return, or the next one return at once. Any thread.
  virtual void stop() = 0;
};

// A started tap thread.
class TapThread {
 public:
  virtual ~TapThread() = default;
  // Waits until the thread's body has returned. Called on the tap thread itself, it returns at
  // once and lets the thread finish on its own. Any thread; call it once.
  virtual void join() = 0;
};

// What the diagnostic log calls the taps: each system names its own.
struct TapNames {
  // The tap at each location, by TapLocation.
  std::string hid;
  std::string session;
  // The events the program's tap takes.
  std::string events;
  // The trust check.
  std::string trust;
};

// The accessibility trust check and keyboard event taps on threads of their own.
class EventTaps {
 public:
  virtual ~EventTaps() = default;

  // Whether the user allows this process to filter input events. No failure value: anything
  // but a clear yes reads false. Main thread.
  virtual bool isProcessTrusted() = 0;
  // The same check, asking the system to show its permission prompt when the answer is no.
  // Returns the answer at the time of the call (the user decides later). Main thread.
  virtual bool isProcessTrustedWithPrompt() = 0;
  // The system's names of the taps, for the diagnostic log. Any thread.
  virtual TapNames tapNames() const = 0;

  // Creates an active tap at `location`, placed before existing taps, that sees the event types
  // whose bits are set in `eventMask` and calls `callback` for each on the thread whose run loop
  // serves it. nullptr when the tap cannot be created (no permission, location not available).
  // The tap starts disabled and serves nothing until a run loop adds it. Main thread.
  virtual std::shared_ptr<EventTap> createTap(TapLocation location, std::uint64_t eventMask,
                                              TapCallback callback) = 0;

  // Starts a thread named `name` with user-interactive priority and a run loop of its own,
  // and runs `body` on it with that run loop; the thread ends when `body` returns. Never fails.
  // Main thread.
  virtual std::unique_ptr<TapThread> startTapThread(
      const std::string& name, std::function<void(std::shared_ptr<TapRunLoop>)> body) = 0;

  // The brightness and volume keys another program holds, so that they do not reach the taps
  // (a desktop's own shortcut, for example), as auxiliary key codes (kKeyType...) in ascending
  // order. Empty where the system has no such notion. Main thread.
  virtual std::vector<std::uint32_t> keysHeldElsewhere() = 0;
  // Tries to take the keys another program held once more; the taps serve those it gets from
  // now on. `keysHeldElsewhere` tells the outcome as soon as this returns. Main thread.
  virtual void retryKeysHeldElsewhere() = 0;
};

}  // namespace quorrel::platform
