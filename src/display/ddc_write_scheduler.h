#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/dispatch.h"
#include "platform/ddc.h"

namespace quorrel {

// Brings one monitor's backlight to the level last asked for, sparing the monitor's memory: many
// monitors store the level in NVRAM rated for some ten thousand writes. The first level after a
// quiet spell is sent at once; later ones at most one per kMinWriteInterval, each replacing the
// one waiting, so a drag of any rate ends on its last level within that interval. A level the
// monitor is known to show is never sent. At most one command is in flight; nothing is read back.
//
// A command that fails pauses the scheduler and is reported; levels asked for meanwhile are kept,
// and the next reading of the monitor (`monitorShows`) resumes it, so the newest one lands once
// the monitor answers again.
//
// Everything here runs on the channel's queue.
class DdcWriteScheduler : public std::enable_shared_from_this<DdcWriteScheduler> {
 public:
  static constexpr Duration kMinWriteInterval = std::chrono::milliseconds(250);

  using FailureHandler = std::function<void(platform::DdcStatus status)>;

  // What a reading of the monitor does to the level asked for.
  enum class Reading : std::uint8_t {
    // Taken as the level wanted unless one of ours waits: the monitor's own buttons win.
    adoptUnlessWaiting,
    // The level asked for stays and is sent again when the monitor shows another one.
    keepWanted,
  };

  // `monitorLevel` is the level the monitor is known to show, when it has just been read.
  // `minWriteInterval` is the shortest time between two commands.
  static std::shared_ptr<DdcWriteScheduler> create(const Dispatcher& clock, Queue& ddcQueue,
                                                   std::shared_ptr<platform::DdcChannel> channel,
                                                   std::optional<std::uint16_t> monitorLevel, FailureHandler onFailure,
                                                   Duration minWriteInterval = kMinWriteInterval);
  ~DdcWriteScheduler();
  DdcWriteScheduler(const DdcWriteScheduler&) = delete;
  DdcWriteScheduler& operator=(const DdcWriteScheduler&) = delete;

  void request(std::uint16_t level);
  // The monitor was read at `level`, so it answers: a paused scheduler resumes. Returns true when
  // the reading was adopted as a new level wanted.
  bool monitorShows(std::uint16_t level, Reading reading = Reading::adoptUnlessWaiting);

  // The monitor answered, at a level not known: a paused scheduler resumes.
  void resume();

  // The last level the monitor took or was read at.
  std::optional<std::uint16_t> monitorLevel() const { return written_; }
  // The level last asked for or adopted.
  std::optional<std::uint16_t> wantedLevel() const { return wanted_; }
  // True after a failed command, until the monitor is read again.
  bool isPaused() const { return paused_; }
  // True when nothing is in flight and no newer level waits.
  bool isIdle() const { return !inFlight_ && !levelWaits(); }

 private:
  DdcWriteScheduler(const Dispatcher& clock, Queue& ddcQueue, std::shared_ptr<platform::DdcChannel> channel,
                    std::optional<std::uint16_t> monitorLevel, FailureHandler onFailure, Duration minWriteInterval);
  bool levelWaits() const { return wanted_ && wanted_ != written_; }
  // Sends the newest level when nothing is in flight, the monitor is ready and the interval since
  // the last command has passed, or arms the timer for when it will have.
  void pump();
  void written(platform::DdcStatus status, std::uint16_t level);

  const Dispatcher& clock_;
  Queue& queue_;
  std::shared_ptr<platform::DdcChannel> channel_;
  FailureHandler onFailure_;
  const Duration minWriteInterval_;
  std::optional<std::uint16_t> wanted_;
  std::optional<std::uint16_t> written_;
  // The clock at the last command sent.
  std::optional<double> lastCommandAt_;
  bool inFlight_ = false;
  bool paused_ = false;
  WorkItem timer_;
};

}  // namespace quorrel
