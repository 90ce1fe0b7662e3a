#include "platform/linux/display/ddc/mccs_messages.h"

namespace quorrel::linux_backend {
namespace {

// The host's source address, the first byte of every host message.
constexpr std::uint8_t kHostSourceAddress = 0x51;
// The display's source address, the first byte of every reply.
constexpr std::uint8_t kDisplaySourceAddress = 0x6E;
// The length byte carries this flag above its seven-bit count.
constexpr std::uint8_t kLengthFlag = 0x80;
constexpr std::uint8_t kLengthMask = 0x7F;

constexpr std::uint8_t kOpGetVcpRequest = 0x01;
constexpr std::uint8_t kOpGetVcpReply = 0x02;
constexpr std::uint8_t kOpSetVcp = 0x03;
constexpr std::uint8_t kResultNoError = 0x00;
constexpr std::uint8_t kResultUnsupported = 0x01;
// Opcode, result, feature, type, maximum (2), current (2).
constexpr std::size_t kVcpReplyDataLength = 8;

}  // namespace

std::uint8_t ddcChecksum(std::uint8_t seed, std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = seed;
  for (std::uint8_t b : bytes) sum ^= b;
  return sum;
}

std::array<std::uint8_t, 5> getVcpRequest(std::uint8_t feature) {
  std::array<std::uint8_t, 5> m{kHostSourceAddress, kLengthFlag | 2, kOpGetVcpRequest, feature, 0};
  m[4] = ddcChecksum(kHostMessageSeed, std::span(m).first(4));
  return m;
}

std::array<std::uint8_t, 7> setVcpCommand(std::uint8_t feature, std::uint16_t value) {
  std::array<std::uint8_t, 7> m{kHostSourceAddress,
                                kLengthFlag | 4,
                                kOpSetVcp,
                                feature,
                                static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value & 0xFF),
                                0};
  m[6] = ddcChecksum(kHostMessageSeed, std::span(m).first(6));
  return m;
}

VcpReply parseVcpReply(std::span<const std::uint8_t> bytes, std::uint8_t feature) {
  VcpReply reply;
  if (bytes.size() < 3 || bytes[0] != kDisplaySourceAddress || !(bytes[1] & kLengthFlag)) return reply;
  const std::size_t length = bytes[1] & kLengthMask;
  if (length != 0 && length != kVcpReplyDataLength) return reply;
  if (bytes.size() < length + 3) return reply;
  if (ddcChecksum(kReplySeed, bytes.first(length + 2)) != bytes[length + 2]) {
    reply.kind = VcpReplyKind::badChecksum;
    return reply;
  }
  if (length == 0) {
    reply.kind = VcpReplyKind::nullMessage;
    return reply;
  }
  const auto data = bytes.subspan(2, length);
  if (data[0] != kOpGetVcpReply || data[2] != feature) return reply;
  if (data[1] == kResultUnsupported) {
    reply.kind = VcpReplyKind::unsupported;
    return reply;
  }
  if (data[1] != kResultNoError) return reply;
  reply.value.maximum = static_cast<std::uint16_t>(data[4] << 8 | data[5]);
  reply.value.current = static_cast<std::uint16_t>(data[6] << 8 | data[7]);
  reply.kind = reply.value.maximum == 0 ? VcpReplyKind::unsupported : VcpReplyKind::value;
  return reply;
}

}  // namespace quorrel::linux_backend
