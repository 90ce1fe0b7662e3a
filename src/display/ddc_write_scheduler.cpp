#include "display/ddc_write_scheduler.h"

namespace quorrel {

using platform::DdcStatus;

std::shared_ptr<DdcWriteScheduler> DdcWriteScheduler::create(Queue& ddcQueue,
                                                             std::shared_ptr<platform::DdcChannel> channel,
                                                             std::optional<std::uint16_t> monitorLevel,
                                                             FailureHandler onFailure) {
  return std::shared_ptr<DdcWriteScheduler>(
      new DdcWriteScheduler(ddcQueue, std::move(channel), monitorLevel, std::move(onFailure)));
}

DdcWriteScheduler::DdcWriteScheduler(Queue& ddcQueue, std::shared_ptr<platform::DdcChannel> channel,
                                     std::optional<std::uint16_t> monitorLevel, FailureHandler onFailure)
    : queue_(ddcQueue), channel_(std::move(channel)), onFailure_(std::move(onFailure)), written_(monitorLevel) {}

DdcWriteScheduler::~DdcWriteScheduler() { timer_.cancel(); }

void DdcWriteScheduler::request(std::uint16_t level) {
  wanted_ = level;
  pump();
}

void DdcWriteScheduler::monitorShows(std::uint16_t level) {
  written_ = level;
  pump();
}

void DdcWriteScheduler::pump() {
  if (failed_ || inFlight_ || !wanted_ || wanted_ == written_) return;
  const Duration wait = channel_->untilReady();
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
  const std::uint16_t level = *wanted_;
  channel_->writeBrightness(level, [weak = weak_from_this(), level](DdcStatus status) {
    if (auto self = weak.lock()) self->written(status, level);
  });
}

void DdcWriteScheduler::written(DdcStatus status, std::uint16_t level) {
  inFlight_ = false;
  if (status != DdcStatus::ok) {
    failed_ = true;
    timer_.cancel();
    if (onFailure_) onFailure_(status, wanted_.value_or(level));
    return;
  }
  written_ = level;
  pump();
}

}  // namespace quorrel
