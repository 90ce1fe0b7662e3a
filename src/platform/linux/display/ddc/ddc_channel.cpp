#include "platform/linux/display/ddc/ddc_channel.h"

#include <algorithm>
#include <array>

#include "platform/linux/display/ddc/ddc_timing.h"

namespace quorrel::linux_backend {
namespace {

void report(DdcChannel::ReadDone& readDone, DdcChannel::WriteDone& writeDone, DdcStatus status, VcpValue value) {
  if (readDone) readDone(status, value);
  if (writeDone) writeDone(status);
}

}  // namespace

std::shared_ptr<DdcChannel> DdcChannel::create(Dispatcher& dispatcher, Queue& ddcQueue, std::unique_ptr<DdcBus> bus,
                                               std::chrono::microseconds replyWait, ReplyWaitLearned learned) {
  return std::shared_ptr<DdcChannel>(
      new DdcChannel(dispatcher, ddcQueue, std::move(bus), replyWait, std::move(learned)));
}

DdcChannel::DdcChannel(Dispatcher& dispatcher, Queue& ddcQueue, std::unique_ptr<DdcBus> bus,
                       std::chrono::microseconds replyWait, ReplyWaitLearned learned)
    : dispatcher_(dispatcher),
      queue_(ddcQueue),
      bus_(std::move(bus)),
      readyAt_(ddcClock(dispatcher)),
      replyWait_(std::clamp(replyWait, kDdcReplyDelay, kDdcLongestReplyDelay)),
      learned_(std::move(learned)) {}

DdcChannel::~DdcChannel() { timer_.cancel(); }

std::chrono::microseconds DdcChannel::now() const { return ddcClock(dispatcher_); }

Duration DdcChannel::untilReady() const { return std::max(readyAt_ - now(), std::chrono::microseconds(0)); }

void DdcChannel::readBrightness(ReadDone done) {
  Transaction transaction;
  transaction.isRead = true;
  transaction.readDone = std::move(done);
  enqueue(std::move(transaction));
}

void DdcChannel::writeBrightness(std::uint16_t value, WriteDone done) {
  Transaction transaction;
  transaction.value = value;
  transaction.writeDone = std::move(done);
  enqueue(std::move(transaction));
}

void DdcChannel::close() { closeWith(DdcStatus::closed); }

void DdcChannel::enqueue(Transaction transaction) {
  if (!bus_) {
    queue_.post([t = std::move(transaction)]() mutable { report(t.readDone, t.writeDone, DdcStatus::closed, {}); });
    return;
  }
  pending_.push_back(std::move(transaction));
  if (!frontActive_) scheduleFront();
}

void DdcChannel::scheduleFront() {
  if (pending_.empty() || !bus_) return;
  frontActive_ = true;
  const auto wait = std::max(readyAt_ - now(), std::chrono::microseconds(0));
  timer_ = queue_.postAfter(Duration(wait), weakly(shared_from_this(), [](DdcChannel& c) { c.sendFront(); }));
}

void DdcChannel::sendFront() {
  if (!bus_ || pending_.empty()) return;
  const Transaction& front = pending_.front();
  int error = 0;
  if (front.isRead) {
    const auto request = getVcpRequest(kVcpBrightness);
    error = bus_->write(request);
  } else {
    const auto command = setVcpCommand(kVcpBrightness, front.value);
    error = bus_->write(command);
  }
  readyAt_ = now() + kDdcMessageGap;
  if (error != 0) {
    attemptFailed(isBusGone(error) ? DdcStatus::busGone : DdcStatus::noAnswer);
  } else if (front.isRead) {
    pending_.front().waited = std::chrono::microseconds(0);
    awaitReply(replyWait_);
  } else {
    finishFront(DdcStatus::ok);
  }
}

void DdcChannel::awaitReply(std::chrono::microseconds wait) {
  Transaction& front = pending_.front();
  const std::chrono::microseconds delay = wait - front.waited;
  front.waited = wait;
  timer_ = queue_.postAfter(Duration(delay), weakly(shared_from_this(), [](DdcChannel& c) { c.readReply(); }));
}

void DdcChannel::readReply() {
  if (!bus_ || pending_.empty()) return;
  std::array<std::uint8_t, kVcpReplySize> bytes{};
  const int error = bus_->read(bytes);
  readyAt_ = now() + kDdcMessageGap;
  const VcpReply reply = error == 0 ? parseVcpReply(bytes, kVcpBrightness) : VcpReply{};
  const bool notReady = (error != 0 && !isBusGone(error)) || (error == 0 && reply.kind == VcpReplyKind::nullMessage);
  const std::chrono::microseconds waited = pending_.front().waited;
  if (notReady && waited < kDdcLongestReplyDelay) {
    // A slow monitor: its reply is read again later, without a new request that would restart
    // its wait.
    awaitReply(std::min(waited * 2, kDdcLongestReplyDelay));
    return;
  }
  if (error != 0) {
    attemptFailed(isBusGone(error) ? DdcStatus::busGone : DdcStatus::noAnswer);
    return;
  }
  switch (reply.kind) {
    case VcpReplyKind::value:
      if (waited > replyWait_) {
        replyWait_ = waited;
        if (learned_) learned_(replyWait_);
      }
      finishFront(DdcStatus::ok, reply.value);
      return;
    case VcpReplyKind::unsupported:
      finishFront(DdcStatus::unsupported);
      return;
    case VcpReplyKind::nullMessage:
    case VcpReplyKind::badChecksum:
    case VcpReplyKind::malformed:
      attemptFailed(DdcStatus::badReply);
      return;
  }
}

void DdcChannel::attemptFailed(DdcStatus status) {
  if (status == DdcStatus::busGone) {
    closeWith(DdcStatus::busGone);
    return;
  }
  if (++pending_.front().attempt > kDdcMaxRetries) {
    finishFront(status);
  } else {
    scheduleFront();
  }
}

void DdcChannel::finishFront(DdcStatus status, VcpValue value) {
  const auto self = shared_from_this();
  Transaction finished = std::move(pending_.front());
  pending_.pop_front();
  frontActive_ = false;
  report(finished.readDone, finished.writeDone, status, value);
  if (!frontActive_) scheduleFront();
}

void DdcChannel::closeWith(DdcStatus status) {
  bus_.reset();
  timer_.cancel();
  frontActive_ = false;
  std::deque<Transaction> waiting;
  waiting.swap(pending_);
  for (Transaction& t : waiting) report(t.readDone, t.writeDone, status, {});
}

}  // namespace quorrel::linux_backend
