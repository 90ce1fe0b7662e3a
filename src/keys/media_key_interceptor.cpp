#include "keys/media_key_interceptor.h"

#include <string>
#include <utility>

#include "services/diagnostic_log.h"

namespace quorrel {

namespace {

// The tap sees system-defined events only.
constexpr std::uint64_t kTapEventMask = platform::eventMaskBit(platform::kEventTypeSystemDefined);

// The tap locations in the order they are tried.
constexpr platform::TapLocation kTapRoutes[] = {platform::TapLocation::hid, platform::TapLocation::session};

}  // namespace

std::shared_ptr<MediaKeyInterceptor> MediaKeyInterceptor::create(Collaborators collaborators) {
  QUORREL_CHECK_MAIN_QUEUE();
  std::shared_ptr<MediaKeyInterceptor> interceptor(new MediaKeyInterceptor(collaborators));
  interceptor->refreshPermission(false);
  interceptor->schedulePollTick();
  return interceptor;
}

MediaKeyInterceptor::MediaKeyInterceptor(Collaborators collaborators)
    : collaborators_(collaborators) {}

MediaKeyInterceptor::~MediaKeyInterceptor() {
  QUORREL_CHECK_MAIN_QUEUE();
  pollTimer_.cancel();
  stop();
}

void MediaKeyInterceptor::refreshPermission(bool prompt) {
  QUORREL_CHECK_MAIN_QUEUE();
  const bool trusted = prompt ? collaborators_.taps.isProcessTrustedWithPrompt() : collaborators_.taps.isProcessTrusted();
  hasAccessibilityPermission_.set(trusted);
  if (hasAccessibilityPermission() && !isTapRunning()) startTap();
  retakeHeldKeys();
}

void MediaKeyInterceptor::retakeHeldKeys() {
  if (isTapRunning() && !collaborators_.taps.keysHeldElsewhere().empty()) {
    collaborators_.taps.retryKeysHeldElsewhere();
  }
  std::vector<std::uint32_t> held = collaborators_.taps.keysHeldElsewhere();
  if (held != keysHeldElsewhere()) keysHeldElsewhere_.set(std::move(held));
}

void MediaKeyInterceptor::schedulePollTick() {
  pollTimer_ = collaborators_.dispatcher.main().postAfter(
      kPermissionPollInterval, weakly(shared_from_this(), [](MediaKeyInterceptor& self) {
        self.pollTick();
        self.schedulePollTick();
      }));
}

void MediaKeyInterceptor::pollTick() {
  const bool trusted = collaborators_.taps.isProcessTrusted();
  if (trusted != hasAccessibilityPermission()) hasAccessibilityPermission_.set(trusted);
  // A withdrawn permission never stops a running tap.
  if (trusted && !isTapRunning()) startTap();
  retakeHeldKeys();
}

void MediaKeyInterceptor::startTap() {
  QUORREL_CHECK_MAIN_QUEUE();
  stop();

  // The callback may use `this` directly: the tap is invalidated and its thread joined in
  // `stop`, which the destructor runs, so no callback outlives the interceptor.
  const platform::TapNames names = collaborators_.taps.tapNames();
  std::shared_ptr<platform::EventTap> tap;
  std::string routeName;
  for (const platform::TapLocation location : kTapRoutes) {
    tap = collaborators_.taps.createTap(location, kTapEventMask,
                          [this](const platform::TapEvent& event) { return handleTapEvent(event); });
    if (tap) {
      routeName = location == platform::TapLocation::hid ? names.hid : names.session;
      break;
    }
  }
  if (!tap) {
    isTapRunning_.set(false);
    diagnosticLog("MediaKeyInterceptor: FAILED to create event tap (" + names.trust + "=" +
                  (collaborators_.taps.isProcessTrusted() ? "true" : "false") + ")");
    return;
  }

  {
    std::lock_guard lock(handlesMutex_);
    handles_.eventTap = tap;
  }
  tapThread_ = collaborators_.taps.startTapThread(
      kTapThreadName, [weakSelf = weak_from_this(), tap](std::shared_ptr<platform::TapRunLoop> loop) {
        runTapThread(weakSelf, tap, loop);
      });
  isTapRunning_.set(true);
  diagnosticLog("MediaKeyInterceptor: ACTIVE (dedicated thread, " + names.events + " only) via " + routeName);
}

void MediaKeyInterceptor::runTapThread(const std::weak_ptr<MediaKeyInterceptor>& weakSelf,
                                       const std::shared_ptr<platform::EventTap>& tap,
                                       const std::shared_ptr<platform::TapRunLoop>& loop) {
  // Publish the run loop only while this thread's tap is still the current one; a `stop` that
  // came first has cleared the tap and invalidated it, so `run` below returns at once.
  if (auto self = weakSelf.lock()) {
    std::lock_guard lock(self->handlesMutex_);
    if (self->handles_.eventTap == tap) self->handles_.tapRunLoop = loop;
  }
  loop->addTap(tap);
  tap->setEnabled(true);
  loop->run();
  loop->removeTap(tap);
}

void MediaKeyInterceptor::stop() {
  QUORREL_CHECK_MAIN_QUEUE();
  // Take both handles out under the lock; releasing them happens outside it.
  TapHandles old;
  {
    std::lock_guard lock(handlesMutex_);
    std::swap(handles_, old);
  }
  if (old.eventTap) {
    old.eventTap->setEnabled(false);
    old.eventTap->invalidate();
  }
  if (old.tapRunLoop) old.tapRunLoop->stop();
  if (tapThread_) {
    tapThread_->join();
    tapThread_.reset();
  }
  isTapRunning_.set(false);
}

platform::TapVerdict MediaKeyInterceptor::handleTapEvent(const platform::TapEvent& event) {
  if (isTapDisabledNotification(event.type)) {
    std::shared_ptr<platform::EventTap> tap;
    {
      std::lock_guard lock(handlesMutex_);
      tap = handles_.eventTap;
    }
    if (tap) tap->setEnabled(true);
    return platform::TapVerdict::pass;
  }
  const MediaKeyDecision decision = decideMediaKey(event, collaborators_.routingBox.read());
  switch (decision.action) {
    case MediaKeyDecision::Action::pass:
      return platform::TapVerdict::pass;
    case MediaKeyDecision::Action::consume:
      return platform::TapVerdict::consume;
    default:
      postDecision(decision);
      return platform::TapVerdict::consume;
  }
}

void MediaKeyInterceptor::postDecision(const MediaKeyDecision& decision) {
  collaborators_.dispatcher.main().post([weakSelf = weak_from_this(), decision] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (decision.action == MediaKeyDecision::Action::brightnessKey) {
      self->collaborators_.brightness.handleBrightnessKeyAt(decision.up, decision.fine, decision.pointer);
    } else {
      self->collaborators_.volume.handleVolumeKey(decision.direction, decision.isMute, decision.fine);
    }
  });
}

}  // namespace quorrel
