#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/dispatch.h"
#include "platform/linux/display/ddc/ddc_bus.h"

namespace quorrel::linux_backend::testing {

// A monitor on the far side of a DDC bus, in the dispatcher's time. It answers Get and Set VCP
// Feature for the backlight as a well-behaved monitor does and holds the host to the protocol: a
// message sent before the message gap has passed is not acknowledged, and a reply read before the
// standard reply delay has passed is a null message; both are counted. Faults can be queued one per
// coming attempt, or made permanent. It also behaves as real monitors do: its own buttons change
// the level, it refuses runs of messages (its menu is open, it switches input), it may take longer
// than the standard delay to reply (keeping the reply for a later read), and after wake it may show
// its own level and ignore everything for a while.
class EmulatedDdcMonitor {
 public:
  enum class Fault {
    // The attempt's message is not acknowledged.
    nak,
    // The reply is a null message.
    nullReply,
    badChecksum,
    // Eleven bytes of noise.
    garbage,
    // The bus reads as all ones, as when nothing drives it.
    allOnes,
    // A well-formed reply for another feature.
    otherFeature,
    // The monitor says it has no such control.
    unsupported,
  };

  struct Command {
    std::chrono::microseconds at;
    std::uint16_t level;
    // The level the monitor showed before it.
    std::uint16_t before;
  };

  EmulatedDdcMonitor(const Dispatcher& clock, std::uint16_t level, std::uint16_t maximum);

  // A bus to this monitor; any number may exist, all talking to the same monitor.
  std::unique_ptr<DdcBus> connect();

  // What a read before a slow monitor's reply is ready gets.
  enum class EarlyRead { nullMessage, nak };

  void queueFaults(std::initializer_list<Fault> faults);
  void queueFaults(Fault fault, int count);
  // From now on nothing acknowledges any message, until resumeAnswering.
  void stopAnswering() { silent_ = true; }
  void resumeAnswering() { silent_ = false; }
  // The reply to a request is ready `delay` after it (the standard is 40 ms); a read before that
  // gets `early` and leaves the reply waiting. A new request replaces it.
  void setReplyDelay(std::chrono::microseconds delay, EarlyRead early = EarlyRead::nullMessage) {
    replyDelay_ = delay;
    earlyRead_ = early;
  }
  // The monitor comes out of standby showing `level` and acknowledges nothing for `ignoring`.
  void wakeUp(std::uint16_t level, std::chrono::microseconds ignoring) {
    level_ = level;
    ignoringUntil_ = now() + ignoring;
  }
  // From now on the bus itself is gone, until plugBackIn.
  void unplug() { unplugged_ = true; }
  void plugBackIn() { unplugged_ = false; }
  bool isPluggedIn() const { return !unplugged_; }
  // The monitor's own buttons change the level.
  void pressButtonsTo(std::uint16_t level) { level_ = level; }

  std::uint16_t level() const { return level_; }
  // Every Set VCP Feature the monitor took, in order.
  const std::vector<Command>& commands() const { return commands_; }
  // The times of every message sent and every read, acknowledged or not.
  const std::vector<std::chrono::microseconds>& attempts() const { return attempts_; }
  int requests() const { return requests_; }
  int messagesTooSoon() const { return messagesTooSoon_; }
  int readsTooSoon() const { return readsTooSoon_; }
  // Reads that came within the monitor's own reply delay, after the standard one.
  int readsBeforeReady() const { return readsBeforeReady_; }
  int malformedMessages() const { return malformedMessages_; }

 private:
  friend class EmulatedBus;
  int onWrite(std::span<const std::uint8_t> bytes);
  int onRead(std::span<std::uint8_t> bytes);
  std::chrono::microseconds now() const;
  bool hasFault(Fault fault) const;

  const Dispatcher& clock_;
  std::uint16_t level_;
  std::uint16_t maximum_;
  std::deque<Fault> faults_;
  // The fault drawn for the attempt under way, if any.
  std::optional<Fault> current_;
  bool silent_ = false;
  bool unplugged_ = false;
  bool replyPending_ = false;
  std::chrono::microseconds requestAt_{};
  std::uint8_t requestedFeature_ = 0;
  std::optional<std::chrono::microseconds> lastMessageEnd_;
  std::vector<Command> commands_;
  std::vector<std::chrono::microseconds> attempts_;
  std::uint32_t noise_ = 0x2545F491;
  int requests_ = 0;
  int messagesTooSoon_ = 0;
  int readsTooSoon_ = 0;
  int readsBeforeReady_ = 0;
  std::chrono::microseconds replyDelay_{40000};
  EarlyRead earlyRead_ = EarlyRead::nullMessage;
  std::chrono::microseconds ignoringUntil_{};
  int malformedMessages_ = 0;
};

}  // namespace quorrel::linux_backend::testing
