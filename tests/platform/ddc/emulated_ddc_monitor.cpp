#include "platform/ddc/emulated_ddc_monitor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace quorrel::linux_backend::testing {

// The protocol's figures, written out here rather than taken from the code under test.
namespace {

constexpr std::chrono::microseconds kReplyDelay{40000};
constexpr std::chrono::microseconds kMessageGap{50000};
constexpr std::uint8_t kBrightness = 0x10;

std::uint8_t xorOf(std::uint8_t seed, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) seed ^= b;
  return seed;
}

}  // namespace

class EmulatedBus : public DdcBus {
 public:
  explicit EmulatedBus(EmulatedDdcMonitor& monitor) : monitor_(monitor) {}
  int write(std::span<const std::uint8_t> bytes) override { return monitor_.onWrite(bytes); }
  int read(std::span<std::uint8_t> bytes) override { return monitor_.onRead(bytes); }

 private:
  EmulatedDdcMonitor& monitor_;
};

EmulatedDdcMonitor::EmulatedDdcMonitor(const Dispatcher& clock, std::uint16_t level, std::uint16_t maximum)
    : clock_(clock), level_(level), maximum_(maximum) {}

std::unique_ptr<DdcBus> EmulatedDdcMonitor::connect() { return std::make_unique<EmulatedBus>(*this); }

void EmulatedDdcMonitor::queueFaults(std::initializer_list<Fault> faults) {
  faults_.insert(faults_.end(), faults.begin(), faults.end());
}

void EmulatedDdcMonitor::queueFaults(Fault fault, int count) { faults_.insert(faults_.end(), count, fault); }

std::chrono::microseconds EmulatedDdcMonitor::now() const {
  return std::chrono::microseconds(std::llround(clock_.now() * 1e6));
}

bool EmulatedDdcMonitor::hasFault(Fault fault) const { return current_ == fault; }

int EmulatedDdcMonitor::onWrite(std::span<const std::uint8_t> bytes) {
  const auto at = now();
  attempts_.push_back(at);
  if (unplugged_) return ENODEV;
  if (silent_ || at < ignoringUntil_) return ENXIO;
  if (lastMessageEnd_ && at - *lastMessageEnd_ < kMessageGap) {
    ++messagesTooSoon_;
    return ENXIO;
  }
  current_.reset();
  if (!faults_.empty()) {
    current_ = faults_.front();
    faults_.pop_front();
  }
  lastMessageEnd_ = at;
  replyPending_ = false;
  if (hasFault(Fault::nak)) return ENXIO;

  // Source 0x51, length, payload, checksum seeded with the display's write address.
  const std::size_t length = bytes.size() >= 2 ? bytes[1] & 0x7F : 0;
  if (bytes.size() < 3 || bytes[0] != 0x51 || !(bytes[1] & 0x80) || bytes.size() != length + 3 ||
      xorOf(0x6E, bytes.first(length + 2)) != bytes[length + 2]) {
    ++malformedMessages_;
    return 0;
  }
  const auto payload = bytes.subspan(2, length);
  if (length == 2 && payload[0] == 0x01) {
    ++requests_;
    replyPending_ = true;
    requestAt_ = at;
    requestedFeature_ = payload[1];
  } else if (length == 4 && payload[0] == 0x03 && payload[1] == kBrightness) {
    const std::uint16_t before = level_;
    level_ = std::min<std::uint16_t>(static_cast<std::uint16_t>(payload[2] << 8 | payload[3]), maximum_);
    commands_.push_back({at, level_, before});
  } else {
    ++malformedMessages_;
  }
  return 0;
}

int EmulatedDdcMonitor::onRead(std::span<std::uint8_t> bytes) {
  const auto at = now();
  attempts_.push_back(at);
  if (unplugged_) return ENODEV;
  if (silent_ || at < ignoringUntil_) return ENXIO;
  std::fill(bytes.begin(), bytes.end(), 0);
  std::vector<std::uint8_t> reply{0x6E, 0x80};  // The null message, completed below.
  lastMessageEnd_ = at;
  if (replyPending_ && at - requestAt_ < kReplyDelay) {
    ++readsTooSoon_;
    replyPending_ = false;
  } else if (replyPending_ && at - requestAt_ < std::max(kReplyDelay, replyDelay_)) {
    // A slow monitor: not ready yet, and the reply stays for a later read.
    ++readsBeforeReady_;
    if (earlyRead_ == EarlyRead::nak) return ENXIO;
    reply.push_back(xorOf(0x50, reply));
    std::copy_n(reply.begin(), std::min(reply.size(), bytes.size()), bytes.begin());
    return 0;
  }
  const bool answered = replyPending_;
  replyPending_ = false;
  if (answered && !hasFault(Fault::nullReply)) {
    const bool known = requestedFeature_ == kBrightness && !hasFault(Fault::unsupported);
    const std::uint8_t feature = hasFault(Fault::otherFeature) ? 0x12 : requestedFeature_;
    reply = {0x6E,
             0x88,
             0x02,
             static_cast<std::uint8_t>(known ? 0x00 : 0x01),
             feature,
             0x00,
             static_cast<std::uint8_t>(maximum_ >> 8),
             static_cast<std::uint8_t>(maximum_ & 0xFF),
             static_cast<std::uint8_t>(level_ >> 8),
             static_cast<std::uint8_t>(level_ & 0xFF)};
  }
  reply.push_back(xorOf(0x50, reply));
  if (answered && hasFault(Fault::badChecksum)) reply.back() ^= 0x01;
  if (answered && hasFault(Fault::garbage)) {
    for (std::uint8_t& b : reply) {
      noise_ = noise_ * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(noise_ >> 24);
    }
    reply[0] = 0x6F;  // Never by chance a valid reply.
  }
  if (answered && hasFault(Fault::allOnes)) std::fill(reply.begin(), reply.end(), 0xFF);
  std::copy_n(reply.begin(), std::min(reply.size(), bytes.size()), bytes.begin());
  return 0;
}

}  // namespace quorrel::linux_backend::testing
