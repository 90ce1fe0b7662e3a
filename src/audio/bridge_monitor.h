#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/tap_dsp_state.h"
#include "base/dispatch.h"

namespace quorrel {

// How often the monitor looks at a running bridge.
inline constexpr double kBridgeMonitorIntervalSeconds = 0.5;
// A bridge whose callback has not run for this long has lost its device.
inline constexpr double kBridgeStallSeconds = 2.0;
// A bridge that heard audio and then only silence for this long is taken to deliver dead
// buffers (as taps do after sleep); rebuilding it during real silence costs nothing audible.
inline constexpr double kBridgeSilenceSeconds = 30.0;
// A rebuild that did not help (the bridge got stuck again within this time of its start) makes
// the next one wait: 2 s, then twice as long each time, at most 60 s.
inline constexpr double kBridgeHealthyRunSeconds = 60.0;
inline constexpr double kFirstRebuildBackoffSeconds = 2.0;
inline constexpr double kMaxRebuildBackoffSeconds = 60.0;

// Watches the running bridge from the main queue: forwards the render callback's one-time
// reports to the log and calls `onStuck` (once per start) when the callback stops being called
// or delivers only silence for long after audio was seen; after rebuilds that did not help it
// waits longer each time before calling it, and logs each longer wait once. Main thread.
class BridgeMonitor : public std::enable_shared_from_this<BridgeMonitor> {
 public:
  using StuckHandler = std::function<void()>;

  // `callback` is the system's name of the render callback, for the log lines.
  BridgeMonitor(Dispatcher& dispatcher, std::shared_ptr<TapDSPState> state, std::string callback, StuckHandler onStuck);

  // Starts watching a bridge that has just been started.
  void start();
  // Stops watching (a rebuild still waiting is dropped) and forwards any report still waiting.
  void stop();
  bool isRunning() const { return running_; }

 private:
  void scheduleTick();
  void tick();
  void declareStuck(const std::string& reason);

  Dispatcher& dispatcher_;
  std::shared_ptr<TapDSPState> state_;
  const std::string callback_;
  StuckHandler onStuck_;
  bool running_ = false;
  WorkItem pendingTick_;
  WorkItem pendingRebuild_;
  double startTime_ = 0;
  // Rebuilds in a row that did not help, and the last wait that was logged.
  int failedRebuilds_ = 0;
  double loggedBackoff_ = 0;
  std::int64_t seenCallbacks_ = 0;
  double lastProgressTime_ = 0;
  std::int64_t seenAudibleCallback_ = 0;
  std::int64_t seenIdleCallback_ = 0;
  double lastAudibleTime_ = 0;
};

}  // namespace quorrel
