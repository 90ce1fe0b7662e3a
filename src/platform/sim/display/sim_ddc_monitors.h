#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/dispatch.h"
#include "platform/ddc.h"
#include "platform/displays.h"

namespace quorrel::sim {

// Emulated monitors that take their backlight level over DDC/CI, one per display that has one,
// in the dispatcher's time. A monitor holds the host to the protocol's pace: a read answers
// kReplyDelay after its request, and each message keeps the monitor busy for kMessageGap. A
// monitor that stops answering fails each attempt; a channel gives up after kAttempts of them.
// The knobs are for the test or simulator thread, the channels run on their DDC queue; the state
// between them is locked.
class SimDdcMonitors {
 public:
  static constexpr std::chrono::milliseconds kReplyDelay{40};
  static constexpr std::chrono::milliseconds kMessageGap{50};
  // The first attempt and three retries.
  static constexpr int kAttempts = 4;

  struct Command {
    // The dispatcher's clock, in seconds.
    double at = 0;
    std::uint16_t level = 0;
  };

  explicit SimDdcMonitors(Dispatcher& dispatcher);
  ~SimDdcMonitors();

  // Gives the display a monitor at `level` of `maximum`.
  void addMonitor(platform::DisplayID display, std::uint16_t level, std::uint16_t maximum);
  // The display's channel exists but cannot be opened (driverMissing, permissionDenied), or can
  // again (opened).
  void setAccess(platform::DisplayID display, platform::DdcAccess access);
  // From now on every attempt fails with `failure` (noAnswer or badReply), until `resumeAnswering`.
  void stopAnswering(platform::DisplayID display, platform::DdcStatus failure = platform::DdcStatus::noAnswer);
  void resumeAnswering(platform::DisplayID display);
  // The next `attempts` attempts fail with `failure`; later ones succeed.
  void failAttempts(platform::DisplayID display, int attempts,
                    platform::DdcStatus failure = platform::DdcStatus::badReply);
  // The monitor's link goes away: open channels report busGone, new ones cannot be opened.
  void unplug(platform::DisplayID display);
  // The monitor's own buttons set the level.
  void pressButtonsTo(platform::DisplayID display, std::uint16_t level);

  std::optional<std::uint16_t> level(platform::DisplayID display) const;
  // The level and maximum, as the monitor would report them.
  std::optional<platform::DdcLevel> reading(platform::DisplayID display) const;
  // Every command the monitor took, in order.
  std::vector<Command> commands(platform::DisplayID display) const;
  // Reads the monitor answered.
  int reads(platform::DisplayID display) const;
  // Channels opened on the display so far, and those of them opened from another thread or queue
  // than the one the channel was opened for.
  int opens(platform::DisplayID display) const;
  int opensOffTheirQueue(platform::DisplayID display) const;

  // platform::Displays::openDdcChannel for the simulated displays.
  platform::DdcOpening open(platform::DisplayID display, Queue& ddcQueue);

 private:
  struct Monitor;
  class Channel;
  std::shared_ptr<Monitor> find(platform::DisplayID display) const;
  // Runs `fn` on the display's monitor under its lock; `fallback` without one.
  template <class T, class Fn>
  T withMonitor(platform::DisplayID display, T fallback, Fn fn) const;

  Dispatcher& dispatcher_;
  mutable std::mutex mutex_;
  std::map<platform::DisplayID, std::shared_ptr<Monitor>> monitors_;
};

}  // namespace quorrel::sim
