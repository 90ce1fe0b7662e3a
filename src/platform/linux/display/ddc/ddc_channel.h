#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "base/dispatch.h"
#include "platform/ddc.h"
#include "platform/linux/display/ddc/ddc_bus.h"
#include "platform/linux/display/ddc/ddc_timing.h"
#include "platform/linux/display/ddc/mccs_messages.h"

namespace quorrel::linux_backend {

using platform::DdcStatus;

// The backlight control of one monitor over DDC/CI. Transactions run one at a time in the order
// they were asked for, on the DDC queue, with the protocol's delays between the messages kept by
// timers on that queue: the queue is never blocked while a monitor takes its time, so the monitors
// sharing it do not wait for each other. A reply is read after the monitor's reply wait; a null
// message or no answer there is read again after twice the wait, up to kDdcLongestReplyDelay,
// and the wait that worked is kept for the next reads (and told, to be kept for the next start).
// A failed attempt is retried after the message gap, at most kDdcMaxRetries times. Every
// transaction reports exactly once, on the DDC queue and never from inside the call that asked
// for it.
//
// Everything here runs on the DDC queue, the channel's destruction included.
class DdcChannel : public platform::DdcChannel, public std::enable_shared_from_this<DdcChannel> {
 public:

  // Told on the DDC queue when a reply came only after a longer wait than the one before.
  using ReplyWaitLearned = std::function<void(std::chrono::microseconds wait)>;

  // `replyWait` is the wait before the first read of a reply: the standard delay, or what
  // worked for this monitor before, within the standard and the longest delay.
  static std::shared_ptr<DdcChannel> create(Dispatcher& dispatcher, Queue& ddcQueue, std::unique_ptr<DdcBus> bus,
                                            std::chrono::microseconds replyWait = kDdcReplyDelay,
                                            ReplyWaitLearned learned = {});
  ~DdcChannel() override;
  DdcChannel(const DdcChannel&) = delete;
  DdcChannel& operator=(const DdcChannel&) = delete;

  // Reads the current and maximum backlight level.
  void readBrightness(ReadDone done) override;
  // Sets the backlight level; nothing is read back. It reports once the monitor took the command.
  void writeBrightness(std::uint16_t value, WriteDone done) override;
  // Closes the bus; the transactions still waiting report `closed` before this returns.
  void close() override;

  bool isOpen() const { return bus_ != nullptr; }
  // True when no transaction waits or runs.
  bool isIdle() const override { return pending_.empty(); }
  Duration untilReady() const override;
  // The earliest clock time at which the monitor takes its next message.
  std::chrono::microseconds readyAt() const { return readyAt_; }
  // The wait before the first read of a reply.
  std::chrono::microseconds replyWait() const { return replyWait_; }

 private:
  struct Transaction {
    bool isRead = false;
    std::uint16_t value = 0;
    ReadDone readDone;
    WriteDone writeDone;
    int attempt = 0;
    // Since the request of this attempt was sent.
    std::chrono::microseconds waited{0};
  };

  DdcChannel(Dispatcher& dispatcher, Queue& ddcQueue, std::unique_ptr<DdcBus> bus,
             std::chrono::microseconds replyWait, ReplyWaitLearned learned);
  // Reads the reply `wait` after the request, or gives the attempt up beyond the longest delay.
  void awaitReply(std::chrono::microseconds wait);
  void enqueue(Transaction transaction);
  // Schedules the first waiting transaction's next attempt for when the monitor is ready.
  void scheduleFront();
  void sendFront();
  void readReply();
  void attemptFailed(DdcStatus status);
  void finishFront(DdcStatus status, VcpValue value = {});
  void closeWith(DdcStatus status);
  std::chrono::microseconds now() const;

  Dispatcher& dispatcher_;
  Queue& queue_;
  std::unique_ptr<DdcBus> bus_;
  std::deque<Transaction> pending_;
  // Whether the front transaction has an attempt scheduled or under way.
  bool frontActive_ = false;
  WorkItem timer_;
  std::chrono::microseconds readyAt_;
  std::chrono::microseconds replyWait_;
  ReplyWaitLearned learned_;
};

}  // namespace quorrel::linux_backend
