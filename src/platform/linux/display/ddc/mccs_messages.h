#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ddc.h"

namespace quorrel::linux_backend {

// The monitor's DDC/CI address on its I2C bus (0x6E and 0x6F as 8-bit write and read addresses).
inline constexpr std::uint16_t kDdcDisplayAddress = 0x37;
// The VCP feature code of the backlight level (luminance).
inline constexpr std::uint8_t kVcpBrightness = 0x10;
// A Get VCP Feature reply is 11 bytes long: source, length, 8 data bytes, checksum.
inline constexpr std::size_t kVcpReplySize = 11;

// A continuous VCP control as the monitor reports it.
using VcpValue = platform::DdcLevel;

enum class VcpReplyKind : std::uint8_t {
  value,
  // The monitor says it has no such control, or reports a maximum of 0.
  unsupported,
  // The monitor has nothing to say yet (the DDC/CI null message).
  nullMessage,
  badChecksum,
  // Anything else: a wrong source or length, another opcode or feature, bytes from nowhere.
  malformed,
};

struct VcpReply {
  VcpReplyKind kind = VcpReplyKind::malformed;
  VcpValue value;
};

// The message bytes after the I2C address byte, which the bus adapter sends itself.
std::array<std::uint8_t, 5> getVcpRequest(std::uint8_t feature);
std::array<std::uint8_t, 7> setVcpCommand(std::uint8_t feature, std::uint16_t value);

// Reads what the monitor sent back for a Get VCP Feature request of `feature`.
VcpReply parseVcpReply(std::span<const std::uint8_t> bytes, std::uint8_t feature);

// The checksum byte of a message: the XOR of `seed` (the destination address, or 0x50 for
// replies to the host) and every byte.
std::uint8_t ddcChecksum(std::uint8_t seed, std::span<const std::uint8_t> bytes);

// The checksum seeds: host messages include the display's write address, replies the host's
// virtual address.
inline constexpr std::uint8_t kHostMessageSeed = 0x6E;
inline constexpr std::uint8_t kReplySeed = 0x50;

}  // namespace quorrel::linux_backend
