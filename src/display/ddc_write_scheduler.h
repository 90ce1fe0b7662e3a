#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/dispatch.h"
#include "platform/ddc.h"

namespace quorrel {

// Brings one monitor's backlight to the level last asked for. Levels asked for while a command is
// under way, or before the monitor takes the next message, replace each other: only the newest is
// sent, so a slider drag of any rate costs at most one command per message gap and always ends on
// its last level. At most one command is in flight, and nothing is read back.
//
// When a command fails for good, the scheduler stops sending and reports once, with the level that
// did not reach the monitor so the caller can show it another way.
//
// Everything here runs on the channel's queue.
class DdcWriteScheduler : public std::enable_shared_from_this<DdcWriteScheduler> {
 public:
  using FailureHandler = std::function<void(platform::DdcStatus status, std::uint16_t unwrittenLevel)>;

  // `monitorLevel` is the level the monitor is known to show, when it has just been read.
  static std::shared_ptr<DdcWriteScheduler> create(Queue& ddcQueue, std::shared_ptr<platform::DdcChannel> channel,
                                                   std::optional<std::uint16_t> monitorLevel, FailureHandler onFailure);
  ~DdcWriteScheduler();
  DdcWriteScheduler(const DdcWriteScheduler&) = delete;
  DdcWriteScheduler& operator=(const DdcWriteScheduler&) = delete;

  void request(std::uint16_t level);
  // The monitor was read at `level` (its own buttons may have set it); a later request for
  // another level is sent, one for this level is not.
  void monitorShows(std::uint16_t level);

  // The last level the monitor took or was read at.
  std::optional<std::uint16_t> monitorLevel() const { return written_; }
  bool hasFailed() const { return failed_; }
  // True when nothing is in flight and no newer level waits.
  bool isIdle() const { return !inFlight_ && (!wanted_ || wanted_ == written_); }

 private:
  DdcWriteScheduler(Queue& ddcQueue, std::shared_ptr<platform::DdcChannel> channel,
                    std::optional<std::uint16_t> monitorLevel, FailureHandler onFailure);
  // Sends the newest level when nothing is in flight and the monitor is ready, or arms the timer
  // for when it will be.
  void pump();
  void written(platform::DdcStatus status, std::uint16_t level);

  Queue& queue_;
  std::shared_ptr<platform::DdcChannel> channel_;
  FailureHandler onFailure_;
  std::optional<std::uint16_t> wanted_;
  std::optional<std::uint16_t> written_;
  bool inFlight_ = false;
  bool failed_ = false;
  WorkItem timer_;
};

}  // namespace quorrel
