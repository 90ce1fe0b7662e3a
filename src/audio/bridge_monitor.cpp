#include "audio/bridge_monitor.h"

#include <algorithm>
#include <cmath>

#include "audio/tap_reports.h"
#include "base/format.h"
#include "services/diagnostic_log.h"

namespace quorrel {

BridgeMonitor::BridgeMonitor(Dispatcher& dispatcher, std::shared_ptr<TapDSPState> state, std::string callback,
                             StuckHandler onStuck)
    : dispatcher_(dispatcher), state_(std::move(state)), callback_(std::move(callback)), onStuck_(std::move(onStuck)) {}

void BridgeMonitor::start() {
  pendingTick_.cancel();
  pendingRebuild_.cancel();
  running_ = true;
  const double now = dispatcher_.now();
  startTime_ = now;
  seenCallbacks_ = state_->callbackCount.load(std::memory_order_relaxed);
  lastProgressTime_ = now;
  seenAudibleCallback_ = state_->lastAudibleCallback.load(std::memory_order_relaxed);
  seenIdleCallback_ = state_->lastIdleCallback.load(std::memory_order_relaxed);
  lastAudibleTime_ = now;
  scheduleTick();
}

void BridgeMonitor::stop() {
  pendingTick_.cancel();
  pendingRebuild_.cancel();
  running_ = false;
  postPendingTapReports(*state_, dispatcher_.serialBackground(), callback_);
}

void BridgeMonitor::scheduleTick() {
  pendingTick_ = dispatcher_.main().postAfter(Duration(kBridgeMonitorIntervalSeconds),
                                              weakly(shared_from_this(), [](BridgeMonitor& self) { self.tick(); }));
}

void BridgeMonitor::tick() {
  if (!running_) return;
  postPendingTapReports(*state_, dispatcher_.serialBackground(), callback_);

  const double now = dispatcher_.now();
  const std::int64_t callbacks = state_->callbackCount.load(std::memory_order_relaxed);
  if (callbacks != seenCallbacks_) {
    seenCallbacks_ = callbacks;
    lastProgressTime_ = now;
  }
  const std::int64_t audible = state_->lastAudibleCallback.load(std::memory_order_relaxed);
  const std::int64_t idle = state_->lastIdleCallback.load(std::memory_order_relaxed);
  // An idle device (nothing plays) is not a tap delivering dead buffers.
  if (audible != seenAudibleCallback_ || idle != seenIdleCallback_) {
    seenAudibleCallback_ = audible;
    seenIdleCallback_ = idle;
    lastAudibleTime_ = now;
  }

  if (now - lastProgressTime_ >= kBridgeStallSeconds) {
    declareStuck("Watchdog: " + callback_ + " callback stalled for " + formatFixed(now - lastProgressTime_, 1) + " s");
  } else if (audible > 0 && now - lastAudibleTime_ >= kBridgeSilenceSeconds) {
    declareStuck("Watchdog: only silence for " + formatFixed(now - lastAudibleTime_, 1) + " s after live audio");
  } else {
    scheduleTick();
  }
}

void BridgeMonitor::declareStuck(const std::string& reason) {
  running_ = false;
  if (dispatcher_.now() - startTime_ >= kBridgeHealthyRunSeconds) {
    failedRebuilds_ = 0;
    loggedBackoff_ = 0;
  }
  if (failedRebuilds_ == 0) {
    ++failedRebuilds_;
    diagnosticLog(reason + ", rebuilding bridge");
    onStuck_();
    return;
  }
  const double backoff =
      std::min(kFirstRebuildBackoffSeconds * std::pow(2.0, failedRebuilds_ - 1), kMaxRebuildBackoffSeconds);
  ++failedRebuilds_;
  if (backoff != loggedBackoff_) {
    loggedBackoff_ = backoff;
    diagnosticLog(reason + "; the last rebuild did not help, rebuilding in " + formatFixed(backoff, 0) + " s" +
                  (backoff == kMaxRebuildBackoffSeconds ? " (and every " + formatFixed(backoff, 0) + " s from now on)" : ""));
  }
  pendingRebuild_ = dispatcher_.main().postAfter(Duration(backoff), weakly(shared_from_this(), [](BridgeMonitor& self) {
    self.onStuck_();
  }));
}

}  // namespace quorrel
