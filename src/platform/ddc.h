#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/dispatch.h"

namespace quorrel::platform {

// How a DDC/CI transaction ended.
enum class DdcStatus : std::uint8_t {
  ok,
  // The monitor answered that it has no backlight control.
  unsupported,
  // The last attempt was not acknowledged (the monitor is off, busy or gone).
  noAnswer,
  // The last attempt was answered with a null message, a bad checksum or garbage.
  badReply,
  // The link went away, for example with its adapter; the channel is closed.
  busGone,
  // The channel was closed before the transaction finished.
  closed,
};

// A short English description for the log.
inline const char* describe(DdcStatus status) {
  switch (status) {
    case DdcStatus::ok:
      return "ok";
    case DdcStatus::unsupported:
      return "the monitor has no backlight control over DDC/CI";
    case DdcStatus::noAnswer:
      return "the monitor did not answer on the DDC/CI bus";
    case DdcStatus::badReply:
      return "the monitor's DDC/CI replies were not valid";
    case DdcStatus::busGone:
      return "the DDC/CI bus went away";
    case DdcStatus::closed:
      return "the DDC/CI channel was closed";
  }
  return "unknown DDC/CI status";
}

// The backlight level of a monitor as it reports it: a continuous control from 0 to `maximum`.
struct DdcLevel {
  std::uint16_t current = 0;
  std::uint16_t maximum = 0;
  bool operator==(const DdcLevel&) const = default;
};

// The backlight control of one monitor over DDC/CI (MCCS feature 0x10). Transactions run one at
// a time in the order they were asked for, with the protocol's delays kept without blocking the
// queue, and a failed attempt retried a few times. Each reports exactly once, on the channel's
// queue and never from inside the call that asked for it.
//
// Everything here runs on the queue the channel was opened for, its destruction included.
class DdcChannel {
 public:
  using ReadDone = std::function<void(DdcStatus, DdcLevel)>;
  using WriteDone = std::function<void(DdcStatus)>;

  virtual ~DdcChannel() = default;

  // Reads the current and maximum backlight level.
  virtual void readBrightness(ReadDone done) = 0;
  // Sets the backlight level; nothing is read back. It reports once the monitor took it.
  virtual void writeBrightness(std::uint16_t value, WriteDone done) = 0;
  // Closes the link; the transactions still waiting report `closed` before this returns.
  virtual void close() = 0;
  // True when no transaction waits or runs.
  virtual bool isIdle() const = 0;
  // How long until the monitor takes its next message; zero when it would take it now.
  virtual Duration untilReady() const = 0;
};

// What looking for a display's DDC/CI channel found.
enum class DdcAccess : std::uint8_t {
  // The channel is open.
  opened,
  // The display has no DDC/CI channel this program could use (no connector, no bus, a bus that
  // is not a device, a platform without DDC/CI).
  unavailable,
  // The channel exists, but the system offers no device for it (on Linux: the i2c-dev module is
  // not loaded).
  driverMissing,
  // The channel's device exists, but this user may not open it.
  permissionDenied,
};

struct DdcOpening {
  DdcAccess access = DdcAccess::unavailable;
  // Set exactly when `access` is `opened`.
  std::shared_ptr<DdcChannel> channel;
};

}  // namespace quorrel::platform
