#include "platform/linux/input/linux_event_taps.h"

#include <X11/extensions/Xrandr.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/input/x_key_grabber.h"
#include "platform/linux/x11/desktop_layout.h"
#include "platform/linux/x11/randr_screen.h"
#include "platform/linux/x11/x_display.h"

namespace quorrel::linux_backend {
namespace {

// Thread names are limited to 15 characters by the kernel.
constexpr std::size_t kMaxThreadNameLength = 15;

// A run loop's wait, woken by `stop` and by a served tap being invalidated.
struct LoopSignal {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  void wake() {
    { std::lock_guard lock(mutex); }
    changed.notify_all();
  }
};

class LinuxEventTap : public platform::EventTap {
 public:
  LinuxEventTap(std::uint64_t mask, platform::TapCallback callback) : mask_(mask), callback_(std::move(callback)) {}

  void setEnabled(bool enabled) override { enabled_ = enabled; }

  void invalidate() override {
    if (valid_.exchange(false)) {
      std::lock_guard lock(mutex_);
      for (const auto& weak : loops_)
        if (auto loop = weak.lock()) loop->wake();
    }
  }

  bool isValid() const { return valid_; }

  void servedBy(const std::shared_ptr<LoopSignal>& loop) {
    std::lock_guard lock(mutex_);
    loops_.push_back(loop);
  }

  // On the grabbing thread. Keys reach the callback only while the tap is enabled, valid and
  // asks for system-defined events.
  platform::TapVerdict deliver(const platform::TapEvent& event) {
    if (!valid_ || !enabled_ || (mask_ & platform::eventMaskBit(event.type)) == 0) return platform::TapVerdict::pass;
    return callback_(event);
  }

 private:
  const std::uint64_t mask_;
  platform::TapCallback callback_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> valid_{true};
  std::mutex mutex_;
  std::vector<std::weak_ptr<LoopSignal>> loops_;
};

// The screens' layout for turning key positions into display coordinates. The keyboard waits
// for every key's decision, so the outputs (and their EDIDs) are read once and again only after
// the server reports a change of screens, outputs or CRTCs on this connection.
class CachedDesktopLayout {
 public:
  CachedDesktopLayout(XDisplay& connection, RandrScreen& screen) : connection_(connection), screen_(screen) {
    int errorBase = 0;
    if (connection_.isOpen() && XRRQueryExtension(connection_.get(), &eventBase_, &errorBase)) {
      XRRSelectInput(connection_.get(), connection_.root(),
                     RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask);
    }
    reload();
  }

  const DesktopLayout& current() {
    bool changed = false;
    while (connection_.isOpen() && XPending(connection_.get()) > 0) {
      XEvent event;
      XNextEvent(connection_.get(), &event);
      if (event.type == eventBase_ + RRScreenChangeNotify) XRRUpdateConfiguration(&event);
      changed = true;
    }
    if (changed) reload();
    return *layout_;
  }

 private:
  void reload() { layout_.emplace(screen_.outputs(), screen_.primaryOutput()); }

  XDisplay& connection_;
  RandrScreen& screen_;
  int eventBase_ = 0;
  std::optional<DesktopLayout> layout_;
};

// The grabber of the loop that holds the keys, for the main thread's questions and retries. A
// loop withdraws its grabber here before destroying it, so a retry under the lock always
// reaches a live grabber.
struct ActiveGrabber {
  std::mutex mutex;
  XKeyGrabber* grabber = nullptr;
  // The keys held elsewhere when the trust check last tried them.
  std::vector<std::uint32_t> heldAtLastCheck;
};

class LinuxTapRunLoop : public platform::TapRunLoop {
 public:
  LinuxTapRunLoop(std::string displayName, std::shared_ptr<std::atomic<int>> holdingLoops,
                  std::shared_ptr<ActiveGrabber> active)
      : displayName_(std::move(displayName)), holdingLoops_(std::move(holdingLoops)), active_(std::move(active)) {}

  void addTap(const std::shared_ptr<platform::EventTap>& tap) override {
    auto linuxTap = std::dynamic_pointer_cast<LinuxEventTap>(tap);
    if (!linuxTap || !linuxTap->isValid()) return;
    linuxTap->servedBy(signal_);
    std::lock_guard lock(tapsMutex_);
    auto taps = std::make_shared<TapList>(*taps_);
    taps->push_back(std::move(linuxTap));
    taps_ = std::move(taps);
  }

  void removeTap(const std::shared_ptr<platform::EventTap>& tap) override {
    std::lock_guard lock(tapsMutex_);
    auto taps = std::make_shared<TapList>(*taps_);
    std::erase_if(*taps, [&](const auto& t) { return t == tap; });
    taps_ = std::move(taps);
  }

  void run() override {
    if (!hasValidTap()) return;
    // The grabs live while the loop runs; their events arrive on the grabber's connection.
    XDisplay layoutConnection(displayName_);
    RandrScreen screen(layoutConnection);
    CachedDesktopLayout layout(layoutConnection, screen);
    XKeyGrabber grabber(displayName_, [&](const AuxKeyEvent& key) {
      const platform::TapEvent event = platform::auxiliaryKeyEvent(
          key.keyCode, key.isDown, key.flags, layout.current().toDisplayPoint(key.location));
      return dispatch(event) == platform::TapVerdict::consume;
    });
    // Another client took the keys in the moment since the check: nothing to serve.
    if (!grabber.hasGrabbedKeys()) return;
    ++*holdingLoops_;
    {
      std::lock_guard lock(active_->mutex);
      active_->grabber = &grabber;
    }
    {
      std::unique_lock lock(signal_->mutex);
      signal_->changed.wait(lock, [&] { return signal_->stopped || !hasValidTap(); });
    }
    {
      std::lock_guard lock(active_->mutex);
      if (active_->grabber == &grabber) active_->grabber = nullptr;
    }
    --*holdingLoops_;
  }

  void stop() override {
    {
      std::lock_guard lock(signal_->mutex);
      signal_->stopped = true;
    }
    signal_->changed.notify_all();
  }

 private:
  bool hasValidTap() {
    std::lock_guard lock(tapsMutex_);
    return std::any_of(taps_->begin(), taps_->end(), [](const auto& t) { return t->isValid(); });
  }

  platform::TapVerdict dispatch(const platform::TapEvent& event) {
    std::shared_ptr<const TapList> taps;
    {
      std::lock_guard lock(tapsMutex_);
      taps = taps_;
    }
    // The newest tap sees the event first; a consumed event goes no further.
    for (auto it = taps->rbegin(); it != taps->rend(); ++it) {
      if ((*it)->deliver(event) == platform::TapVerdict::consume) return platform::TapVerdict::consume;
    }
    return platform::TapVerdict::pass;
  }

  const std::string displayName_;
  std::shared_ptr<std::atomic<int>> holdingLoops_;
  std::shared_ptr<ActiveGrabber> active_;
  std::shared_ptr<LoopSignal> signal_ = std::make_shared<LoopSignal>();
  std::mutex tapsMutex_;
  // Replaced whole on every change, so that a key event takes the current list by one pointer
  // copy instead of copying the list on the key thread.
  using TapList = std::vector<std::shared_ptr<LinuxEventTap>>;
  std::shared_ptr<const TapList> taps_ = std::make_shared<const TapList>();
};

class LinuxTapThread : public platform::TapThread {
 public:
  explicit LinuxTapThread(std::thread thread) : thread_(std::move(thread)) {}
  ~LinuxTapThread() override {
    if (thread_.joinable()) thread_.detach();
  }
  void join() override {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

 private:
  std::thread thread_;
};

}  // namespace

struct LinuxEventTaps::Shared {
  std::string displayName;
  // Tap threads that are running. Their loops hold the keys (or are about to take them), so the
  // answer is yes without a trial grab, which would compete with theirs.
  std::shared_ptr<std::atomic<int>> liveThreads = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> holdingLoops = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<ActiveGrabber> active = std::make_shared<ActiveGrabber>();
};

LinuxEventTaps::LinuxEventTaps(const DesktopOptions& options) : shared_(std::make_shared<Shared>()) {
  shared_->displayName = options.displayName;
}

LinuxEventTaps::~LinuxEventTaps() = default;

bool LinuxEventTaps::isProcessTrusted() {
  if (*shared_->liveThreads > 0) return true;
  // A trial grab, released at once.
  XKeyGrabber probe(shared_->displayName, [](const AuxKeyEvent&) { return false; });
  {
    std::lock_guard lock(shared_->active->mutex);
    shared_->active->heldAtLastCheck = probe.keysHeldElsewhere();
  }
  return probe.hasGrabbedKeys();
}

std::vector<std::uint32_t> LinuxEventTaps::keysHeldElsewhere() {
  std::lock_guard lock(shared_->active->mutex);
  if (shared_->active->grabber) return shared_->active->grabber->keysHeldElsewhere();
  return shared_->active->heldAtLastCheck;
}

void LinuxEventTaps::retryKeysHeldElsewhere() {
  std::lock_guard lock(shared_->active->mutex);
  // Without a running loop, the next trust check tries every key anyway.
  if (shared_->active->grabber) shared_->active->grabber->retry();
}

bool LinuxEventTaps::isProcessTrustedWithPrompt() { return isProcessTrusted(); }

std::shared_ptr<platform::EventTap> LinuxEventTaps::createTap(platform::TapLocation, std::uint64_t eventMask,
                                                              platform::TapCallback callback) {
  if (!callback || !isProcessTrusted()) return nullptr;
  return std::make_shared<LinuxEventTap>(eventMask, std::move(callback));
}

std::unique_ptr<platform::TapThread> LinuxEventTaps::startTapThread(
    const std::string& name, std::function<void(std::shared_ptr<platform::TapRunLoop>)> body) {
  auto loop = std::make_shared<LinuxTapRunLoop>(shared_->displayName, shared_->holdingLoops, shared_->active);
  ++*shared_->liveThreads;
  std::thread thread([live = shared_->liveThreads, name, body = std::move(body), loop] {
    pthread_setname_np(pthread_self(), name.substr(0, kMaxThreadNameLength).c_str());
    body(loop);
    --*live;
  });
  return std::make_unique<LinuxTapThread>(std::move(thread));
}

int LinuxEventTaps::keyHoldingLoops() const { return shared_->holdingLoops->load(); }

platform::TapNames LinuxEventTaps::tapNames() const {
  // Both locations are the same here: grabs of the keys on the X server's root window.
  return {"X11 key grabs", "X11 key grabs", "brightness and volume keys", "X server reached"};
}

}  // namespace quorrel::linux_backend
