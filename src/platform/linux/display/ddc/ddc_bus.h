#pragma once

#include <cstdint>
#include <span>

namespace quorrel::linux_backend {

// One open link to a monitor's DDC/CI address. A call takes the few milliseconds the bytes need on
// the wire and never waits for the monitor beyond that; the protocol's delays are the caller's.
class DdcBus {
 public:
  virtual ~DdcBus() = default;
  // Sends one message; 0, or the errno value of the failure (ENXIO when nothing acknowledged it).
  virtual int write(std::span<const std::uint8_t> bytes) = 0;
  // Reads bytes.size() bytes; 0 or the errno value.
  virtual int read(std::span<std::uint8_t> bytes) = 0;
};

// True for the errors that mean the bus itself is gone rather than the monitor being busy.
bool isBusGone(int error);

}  // namespace quorrel::linux_backend
