#pragma once

#include <memory>
#include <string>

#include "platform/linux/display/ddc/ddc_bus.h"

namespace quorrel::linux_backend {

enum class DdcOpenStatus : std::uint8_t {
  opened,
  // No such device node: the i2c-dev module is not loaded, or the bus went away.
  missing,
  // The node exists but this user may not open it.
  accessDenied,
  // Anything else, for example a path that is not a character device.
  failed,
};

struct DdcBusOpening {
  DdcOpenStatus status = DdcOpenStatus::failed;
  // The errno value behind a failure.
  int error = 0;
  std::unique_ptr<DdcBus> bus;
};

// Opens an i2c-dev node such as /dev/i2c-5 for DDC/CI transfers to address 0x37. The handle stays
// open until the bus is destroyed.
DdcBusOpening openI2cDevBus(const std::string& devicePath);

}  // namespace quorrel::linux_backend
