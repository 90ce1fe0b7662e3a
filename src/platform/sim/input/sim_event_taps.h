#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event_tap.h"

namespace quorrel::sim {

struct SimTapHub;

// Simulated event taps on real threads. The accessibility trust and each location's ability to
// create a tap are knobs; `inject` plays the keyboard: it hands a recorded event to the newest
// valid tap, waits until that tap's thread has run the callback and returns what the system
// saw (pass or consume). `disableForTimeout` plays the system switching a slow tap off.
class SimEventTaps : public platform::EventTaps {
 public:
  SimEventTaps();
  ~SimEventTaps() override;

  bool isProcessTrusted() override;
  bool isProcessTrustedWithPrompt() override;
  std::shared_ptr<platform::EventTap> createTap(platform::TapLocation location,
                                                std::uint64_t eventMask,
                                                platform::TapCallback callback) override;
  std::unique_ptr<platform::TapThread> startTapThread(
      const std::string& name,
      std::function<void(std::shared_ptr<platform::TapRunLoop>)> body) override;

  // The keys another program holds: a running tap gets them only after a retry (or a new
  // tap) finds them free.
  platform::TapNames tapNames() const override;
  std::vector<std::uint32_t> keysHeldElsewhere() override;
  void retryKeysHeldElsewhere() override;

  // Knobs. Test thread.
  void setTrusted(bool trusted) { trusted_ = trusted; }
  // Which keys other programs hold from now on (auxiliary key codes).
  void setKeysHeldByOthers(std::vector<std::uint32_t> keys);
  void setCreationFails(platform::TapLocation location, bool fails);

  // The keyboard. Events pass untouched when no valid tap exists, when the tap is disabled or
  // when its mask leaves the event's type out; otherwise the callback decides. Blocks until the
  // tap thread has handled the event (or the tap was invalidated first). Test thread.
  platform::TapVerdict inject(const platform::TapEvent& event);
  // Disables the newest valid tap and delivers kEventTapDisabledByTimeout to its callback;
  // returns the notification's verdict. Test thread.
  platform::TapVerdict disableForTimeout();

  // Observations. Any thread.
  int promptCount() const { return promptCount_; }
  int retryCount() const { return retryCount_; }
  std::vector<platform::TapLocation> creationAttempts() const;
  // Taps created and not yet invalidated.
  int validTapCount() const;
  bool isNewestTapEnabled() const;
  // Tap threads whose body has not returned yet, and the names of all threads started.
  int liveThreadCount() const { return liveThreads_->load(); }
  std::vector<std::string> threadNames() const;

 private:
  platform::TapVerdict deliver(const platform::TapEvent& event, bool isNotification);

  std::shared_ptr<SimTapHub> hub_;
  std::atomic<bool> trusted_{false};
  std::atomic<int> promptCount_{0};
  std::atomic<int> retryCount_{0};
  mutable std::mutex keysMutex_;
  std::vector<std::uint32_t> keysHeldByOthers_;
  std::vector<std::uint32_t> keysHeldElsewhere_;
  std::shared_ptr<std::atomic<int>> liveThreads_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace quorrel::sim
