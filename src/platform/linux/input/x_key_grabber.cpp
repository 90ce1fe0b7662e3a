#include "platform/linux/input/x_key_grabber.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

namespace quorrel::linux_backend {
namespace {

constexpr std::size_t kKeyCount = 5;
constexpr std::array<std::pair<KeySym, std::uint32_t>, kKeyCount> kKeys = {{
    {XF86XK_AudioRaiseVolume, platform::kKeyTypeSoundUp},
    {XF86XK_AudioLowerVolume, platform::kKeyTypeSoundDown},
    {XF86XK_MonBrightnessUp, platform::kKeyTypeBrightnessUp},
    {XF86XK_MonBrightnessDown, platform::kKeyTypeBrightnessDown},
    {XF86XK_AudioMute, platform::kKeyTypeMute},
}};

// Every combination of the modifiers a grab must cover: Shift and Alt change the step, Caps
// Lock and Num Lock must not keep the key from us.
constexpr std::array<unsigned, 4> kStepModifiers = {0, ShiftMask, Mod1Mask, ShiftMask | Mod1Mask};
constexpr std::array<unsigned, 4> kLockModifiers = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr std::size_t kCombinations = kStepModifiers.size() * kLockModifiers.size();
constexpr std::uint32_t kAllCombinations = (1u << kCombinations) - 1;

constexpr unsigned combination(std::size_t index) {
  return kStepModifiers[index / kLockModifiers.size()] | kLockModifiers[index % kLockModifiers.size()];
}

// Xlib reports grab conflicts through a process-wide error handler, with the serial number of
// the refused request; a grabbing thread points this at its own list while it grabs.
thread_local std::vector<unsigned long>* refusedRequests = nullptr;
XErrorHandler handlerBeforeGrabs = nullptr;

int recordRefusedGrab(Display* display, XErrorEvent* error) {
  if (!refusedRequests) return handlerBeforeGrabs ? handlerBeforeGrabs(display, error) : 0;
  if (error->error_code == BadAccess) refusedRequests->push_back(error->serial);
  return 0;
}

// Installed once for good, so that grabbers on several threads never swap the handler under
// each other's feet; errors of other threads go on to the handler that was there before.
void installRefusedGrabHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] { handlerBeforeGrabs = XSetErrorHandler(recordRefusedGrab); });
}

}  // namespace

// What the grabber's thread holds: per key its current key code (0 when the keymap has none)
// and one bit per modifier combination that is ours.
struct XKeyGrabber::Grabs {
  std::array<KeyCode, kKeyCount> keycodes{};
  std::array<std::uint32_t, kKeyCount> held{};
};

XKeyGrabber::XKeyGrabber(const std::string& displayName, Decide decide)
    : decide_(std::move(decide)), grabs_(std::make_unique<Grabs>()) {
  thread_ = std::make_unique<XEventThread>(
      displayName, "com.tovarek.quorrel.mediakey-tap",
      [this](XDisplay& display) {
        // Auto-repeat then sends repeated presses without the releases in between.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display.get(), True, &supported);
        for (std::size_t key = 0; key < kKeyCount; ++key) {
          grabs_->keycodes[key] = XKeysymToKeycode(display.get(), kKeys[key].first);
        }
        grabMissing(display);
      },
      [this](XDisplay& display, XEvent& event) { handle(display, event); });
  thread_->waitUntilReady();
}

XKeyGrabber::~XKeyGrabber() { thread_.reset(); }

std::vector<std::uint32_t> XKeyGrabber::keysHeldElsewhere() const {
  std::vector<std::uint32_t> keys;
  const std::uint32_t held = heldElsewhere_.load();
  for (std::size_t key = 0; key < kKeyCount; ++key) {
    if (held & (1u << key)) keys.push_back(kKeys[key].second);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

void XKeyGrabber::retry() {
  if (heldElsewhere_.load() == 0) return;
  thread_->runOnThread([this](XDisplay& display) { grabMissing(display); });
}

void XKeyGrabber::grabMissing(XDisplay& display) {
  Display* d = display.get();
  struct Attempt {
    unsigned long serial;
    std::size_t key;
    std::size_t combination;
  };
  std::vector<Attempt> attempts;
  std::vector<unsigned long> refused;
  installRefusedGrabHandler();
  XSync(d, False);
  refusedRequests = &refused;
  for (std::size_t key = 0; key < kKeyCount; ++key) {
    if (grabs_->keycodes[key] == 0) continue;
    for (std::size_t c = 0; c < kCombinations; ++c) {
      if (grabs_->held[key] & (1u << c)) continue;
      attempts.push_back({NextRequest(d), key, c});
      // Synchronous keyboard: the key waits for our decision to consume or replay it.
      XGrabKey(d, grabs_->keycodes[key], combination(c), display.root(), False, GrabModeAsync, GrabModeSync);
    }
  }
  XSync(d, False);
  refusedRequests = nullptr;

  for (const Attempt& attempt : attempts) {
    if (std::find(refused.begin(), refused.end(), attempt.serial) == refused.end()) {
      grabs_->held[attempt.key] |= 1u << attempt.combination;
    }
  }
  std::uint32_t taken = 0, heldElsewhere = 0;
  for (std::size_t key = 0; key < kKeyCount; ++key) {
    if (grabs_->keycodes[key] == 0) continue;
    if (grabs_->held[key] != 0) taken |= 1u << key;
    if (grabs_->held[key] != kAllCombinations) heldElsewhere |= 1u << key;
  }
  takenKeys_ = taken;
  heldElsewhere_ = heldElsewhere;
}

void XKeyGrabber::followKeymap(XDisplay& display) {
  for (std::size_t key = 0; key < kKeyCount; ++key) {
    const KeyCode keycode = XKeysymToKeycode(display.get(), kKeys[key].first);
    if (keycode == grabs_->keycodes[key]) continue;
    // The key moved (or came or went): the old code's grabs would take some other key now.
    for (std::size_t c = 0; c < kCombinations; ++c) {
      if (grabs_->held[key] & (1u << c)) XUngrabKey(display.get(), grabs_->keycodes[key], combination(c), display.root());
    }
    grabs_->held[key] = 0;
    grabs_->keycodes[key] = keycode;
  }
  grabMissing(display);
}

void XKeyGrabber::handle(XDisplay& display, XEvent& event) {
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    if (event.xmapping.request == MappingKeyboard) followKeymap(display);
    return;
  }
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
