#include "display/ddc_write_scheduler.h"

#include <algorithm>

namespace quorrel {

using platform::DdcStatus;

std::shared_ptr<DdcWriteScheduler> DdcWriteScheduler::create(const Dispatcher& clock, Queue& ddcQueue,
                                                             std::shared_ptr<platform::DdcChannel> channel,
                                                             std::optional<std::uint16_t> monitorLevel,
                                                             FailureHandler onFailure, Duration minWriteInterval) {
  return std::shared_ptr<DdcWriteScheduler>(new DdcWriteScheduler(clock, ddcQueue, std::move(channel), monitorLevel,
                                                                  std::move(onFailure), minWriteInterval));
}

DdcWriteScheduler::DdcWriteScheduler(const Dispatcher& clock, Queue& ddcQueue,
                                     std::shared_ptr<platform::DdcChannel> channel,
                                     std::optional<std::uint16_t> monitorLevel, FailureHandler onFailure,
                                     Duration minWriteInterval)
    : clock_(clock),
      queue_(ddcQueue),
      channel_(std::move(channel)),
      onFailure_(std::move(onFailure)),
      minWriteInterval_(minWriteInterval),
      wanted_(monitorLevel),
      written_(monitorLevel) {}

DdcWriteScheduler::~DdcWriteScheduler() { timer_.cancel(); }

void DdcWriteScheduler::request(std::uint16_t level) {
  wanted_ = level;
  pump();
}

bool DdcWriteScheduler::monitorShows(std::uint16_t level, Reading reading) {
  const bool adopt = reading == Reading::adoptUnlessWaiting && !inFlight_ && !levelWaits() && wanted_ != level;
  written_ = level;
  if (adopt) wanted_ = level;
  paused_ = false;
  pump();
  return adopt;
}

void DdcWriteScheduler::resume() {
  paused_ = false;
  pump();
}

void DdcWriteScheduler::pump() {
  if (paused_ || inFlight_ || !levelWaits()) return;
  Duration wait = channel_->untilReady();
  if (lastCommandAt_) wait = std::max(wait, Duration(*lastCommandAt_ + minWriteInterval_.count() - clock_.now()));
  if (wait > Duration::zero()) {
    if (timer_.isEmpty() || timer_.isCancelled()) {
      timer_ = queue_.postAfter(wait, weakly(shared_from_this(), [](DdcWriteScheduler& s) {
                                  s.timer_ = WorkItem();
                                  s.pump();
                                }));
    }
    return;
  }
  inFlight_ = true;
  lastCommandAt_ = clock_.now();
  const std::uint16_t level = *wanted_;
  channel_->writeBrightness(level, [weak = weak_from_this(), level](DdcStatus status) {
    if (auto self = weak.lock()) self->written(status, level);
  });
}

void DdcWriteScheduler::written(DdcStatus status, std::uint16_t level) {
  inFlight_ = false;
  if (status != DdcStatus::ok) {
    paused_ = true;
    timer_.cancel();
    if (onFailure_) onFailure_(status);
    return;
  }
  written_ = level;
  pump();
}

}  // namespace quorrel
