#include "platform/linux/input/x_key_grabber.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>

#include <array>
#include <utility>

namespace quorrel::linux_backend {
namespace {

constexpr std::array<std::pair<KeySym, std::uint32_t>, 5> kKeys = {{
    {XF86XK_AudioRaiseVolume, platform::kKeyTypeSoundUp},
    {XF86XK_AudioLowerVolume, platform::kKeyTypeSoundDown},
    {XF86XK_MonBrightnessUp, platform::kKeyTypeBrightnessUp},
    {XF86XK_MonBrightnessDown, platform::kKeyTypeBrightnessDown},
    {XF86XK_AudioMute, platform::kKeyTypeMute},
}};

// Every combination of the modifiers a grab must cover: Shift and Alt (the option key) change
// the step, Caps Lock and Num Lock must not keep the key from us.
constexpr std::array<unsigned, 4> kStepModifiers = {0, ShiftMask, Mod1Mask, ShiftMask | Mod1Mask};
constexpr std::array<unsigned, 4> kLockModifiers = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Xlib reports grab conflicts through a process-wide error handler; the grabbing thread
// points this at its own flag for the duration of the grab.
thread_local bool* grabErrorSeen = nullptr;

int recordGrabError(Display*, XErrorEvent* error) {
  if (grabErrorSeen && error->error_code == BadAccess) *grabErrorSeen = true;
  return 0;
}

}  // namespace

XKeyGrabber::XKeyGrabber(const std::string& displayName, Decide decide) : decide_(std::move(decide)) {
  thread_ = std::make_unique<XEventThread>(
      displayName, "com.tovarek.quorrel.mediakey-tap", [this](XDisplay& display) { grabAll(display); },
      [this](XDisplay& display, XEvent& event) { handle(display, event); });
  thread_->waitUntilReady();
}

XKeyGrabber::~XKeyGrabber() { thread_.reset(); }

void XKeyGrabber::grabAll(XDisplay& display) {
  Display* d = display.get();
  // Auto-repeat then sends repeated presses without the releases in between.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(d, True, &supported);
  bool failed = false;
  XSync(d, False);
  grabErrorSeen = &failed;
  XErrorHandler previous = XSetErrorHandler(recordGrabError);
  bool anyKey = false;
  for (const auto& [keysym, code] : kKeys) {
    const KeyCode keycode = XKeysymToKeycode(d, keysym);
    if (keycode == 0) continue;
    anyKey = true;
    for (unsigned step : kStepModifiers)
      for (unsigned lock : kLockModifiers)
        // Synchronous keyboard: the key waits for our decision to consume or replay it.
        XGrabKey(d, keycode, step | lock, display.root(), False, GrabModeAsync, GrabModeSync);
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  grabErrorSeen = nullptr;
  grabbed_ = anyKey && !failed;
}

void XKeyGrabber::handle(XDisplay& display, XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return;
  const KeySym keysym = XkbKeycodeToKeysym(display.get(), static_cast<KeyCode>(event.xkey.keycode), 0, 0);
  bool consume = false;
  for (const auto& [candidate, code] : kKeys) {
    if (candidate != keysym) continue;
    AuxKeyEvent key;
    key.keyCode = code;
    key.isDown = event.type == KeyPress;
    if (event.xkey.state & ShiftMask) key.flags |= platform::kEventFlagMaskShift;
    if (event.xkey.state & Mod1Mask) key.flags |= platform::kEventFlagMaskAlternate;
    key.location = Point{double(event.xkey.x_root), double(event.xkey.y_root)};
    consume = decide_(key);
  }
  XAllowEvents(display.get(), consume ? AsyncKeyboard : ReplayKeyboard, event.xkey.time);
  XFlush(display.get());
}

}  // namespace quorrel::linux_backend
