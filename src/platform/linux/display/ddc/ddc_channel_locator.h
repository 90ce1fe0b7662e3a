#pragma once

#include <cstdint>
#include <optional>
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
  // Several connectors show it and neither the connector id nor the output name tells them apart.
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

// The window system's output whose monitor's channel is looked for, beyond its EDID.
struct DdcOutputIdentity {
  // Such as "DP-1": the kernel's connector name as Wayland compositors and the X mode-setting
  // driver give it; other X drivers name their outputs otherwise ("DisplayPort-0").
  std::string_view name;
  // The kernel's DRM connector id, as X drivers on kernel mode setting report it.
  std::optional<std::uint32_t> connectorId;
};

// Finds the DDC channel of the monitor whose EDID is `edid`: the DRM connector whose `edid` file
// holds the same bytes, then its I2C adapter (the connector's `ddc` link, else an adapter
// registered under the connector, as DisplayPort AUX channels are) and that adapter's i2c-dev node.
// Among connectors showing the same EDID (two monitors of one model without serial numbers), the
// one whose `connector_id` is the output's connector id is taken, else, where the connector ids
// are not known, the one of the output's name; nothing is guessed. Reads sysfs only; sends nothing
// on a bus.
DdcChannelLocation locateDdcChannel(const DdcSystemRoots& roots, std::span<const std::uint8_t> edid,
                                    const DdcOutputIdentity& output = {});

// True for the name of an I2C adapter such as "i2c-12", the only names used to build device paths.
bool isI2cAdapterName(std::string_view name);

}  // namespace quorrel::linux_backend
