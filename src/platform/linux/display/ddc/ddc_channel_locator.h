#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorrel::linux_backend {

// Where the kernel's trees are: "/sys" and "/dev" on a running system, a fake tree in tests.
struct DdcSystemRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
};

enum class DdcChannelState : std::uint8_t {
  // The connector and its device node were found.
  found,
  // No DRM connector shows this EDID.
  noConnector,
  // Several connectors show it and the output name does not tell them apart.
  ambiguousConnector,
  // The connector has no I2C bus.
  noBus,
  // The bus exists but has no i2c-dev node: the i2c-dev module is not loaded.
  noDeviceNode,
};

struct DdcChannelLocation {
  DdcChannelState state = DdcChannelState::noConnector;
  // For example "card0-DP-1"; set from noBus on.
  std::string connector;
  // For example "i2c-5"; set from noDeviceNode on.
  std::string adapter;
  // For example "/dev/i2c-5"; set when found.
  std::string devicePath;
};

// Finds the DDC channel of the monitor whose EDID is `edid`: the DRM connector whose `edid` file
// holds the same bytes, then its I2C adapter (the connector's `ddc` link, else an adapter
// registered under the connector, as DisplayPort AUX channels are) and that adapter's i2c-dev node.
// `outputName` (the RandR name, such as "DP-1") picks among connectors showing the same EDID, as
// two monitors of one model without serial numbers do. Reads sysfs only; sends nothing on a bus.
DdcChannelLocation locateDdcChannel(const DdcSystemRoots& roots, std::span<const std::uint8_t> edid,
                                    std::string_view outputName = {});

// True for the name of an I2C adapter such as "i2c-12", the only names used to build device paths.
bool isI2cAdapterName(std::string_view name);

}  // namespace quorrel::linux_backend
