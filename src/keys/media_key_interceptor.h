#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/dispatch.h"
#include "base/published.h"
#include "interfaces/key_routing_snapshot.h"
#include "interfaces/key_targets.h"
#include "keys/media_key_routing.h"
#include "platform/event_tap.h"

namespace quorrel {

// Takes the keyboard's brightness and volume keys whenever the system cannot serve them itself.
// An event tap on a dedicated thread decides each key from the routing snapshot, consumes the
// ones that are ours and posts their action to the main queue. It also watches the
// accessibility permission and starts the tap as soon as it is granted, and tries again for the
// keys another program holds on every permission check.
//
// Main thread, except the tap callback and the tap thread's body. Held by std::shared_ptr
// (`create`); the destructor stops the tap and waits for its thread, so the callback never
// outlives the interceptor.
class MediaKeyInterceptor : public std::enable_shared_from_this<MediaKeyInterceptor> {
 public:
  static constexpr const char* kTapThreadName = "com.tovarek.quorrel.mediakey-tap";
  static constexpr Duration kPermissionPollInterval = std::chrono::seconds(2);

  // What the interceptor works with; each outlives it.
  struct Collaborators {
    platform::EventTaps& taps;
    Dispatcher& dispatcher;
    // Read on the tap thread for every key.
    AtomicRoutingBox& routingBox;
    BrightnessKeyTarget& brightness;
    VolumeKeyTarget& volume;
  };

  // Creates the interceptor, checks the permission (starting the tap when trusted) and starts
  // the permission poll.
  static std::shared_ptr<MediaKeyInterceptor> create(Collaborators collaborators);
  ~MediaKeyInterceptor();
  MediaKeyInterceptor(const MediaKeyInterceptor&) = delete;
  MediaKeyInterceptor& operator=(const MediaKeyInterceptor&) = delete;

 private:
  Published<bool> hasAccessibilityPermission_{false};
  Published<bool> isTapRunning_{false};
  Published<std::vector<std::uint32_t>> keysHeldElsewhere_{{}};
  Published<bool> boundThroughDesktopShortcuts_{false};

 public:
  const Observable<bool>& hasAccessibilityPermission{hasAccessibilityPermission_};
  const Observable<bool>& isTapRunning{isTapRunning_};
  // The keys another program holds (auxiliary key codes, ascending), as of the last check.
  const Observable<std::vector<std::uint32_t>>& keysHeldElsewhere{keysHeldElsewhere_};
  // The desktop bound the keys as global shortcuts whose activations reach Quorrel.
  const Observable<bool>& boundThroughDesktopShortcuts{boundThroughDesktopShortcuts_};

  void setBoundThroughDesktopShortcuts(bool bound) {
    if (bound != boundThroughDesktopShortcuts()) boundThroughDesktopShortcuts_.set(bound);
  }

  // Asks the trust check (showing the system prompt when `prompt`), stores the answer, starts
  // the tap when trusted and none runs, and tries again for the keys held elsewhere.
  void refreshPermission(bool prompt);
  // Replaces any running tap with a new one on a new thread.
  void startTap();
  // Tears the tap down and waits for its thread to end. The permission poll keeps running.
  void stop();

  // The tap callback. Tap thread.
  platform::TapVerdict handleTapEvent(const platform::TapEvent& event);

 private:
  // The tap objects both threads reach: the main thread sets and clears them, the tap thread
  // publishes its run loop and reads the tap to re-enable it.
  struct TapHandles {
    std::shared_ptr<platform::EventTap> eventTap;
    std::shared_ptr<platform::TapRunLoop> tapRunLoop;
  };

  explicit MediaKeyInterceptor(Collaborators collaborators);

  void schedulePollTick();
  void pollTick();
  // Tries the keys held elsewhere again while the tap runs, and publishes which are still held.
  void retakeHeldKeys();
  static void runTapThread(const std::weak_ptr<MediaKeyInterceptor>& weakSelf,
                           const std::shared_ptr<platform::EventTap>& tap,
                           const std::shared_ptr<platform::TapRunLoop>& loop);
  void postDecision(const MediaKeyDecision& decision);

  Collaborators collaborators_;

  // Held only to copy or swap the handles; no real-time thread takes it.
  std::mutex handlesMutex_;
  TapHandles handles_;
  std::unique_ptr<platform::TapThread> tapThread_;
  WorkItem pollTimer_;
};

}  // namespace quorrel
