#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel::linux_backend {

// The EDID the kernel read from the monitor on the DRM connector named `connector` ("DP-1",
// as a Wayland compositor names its outputs): the `edid` file of <sys>/class/drm/card<N>-<name>.
// Empty when the name is not a plain connector name, no card has that connector, it shows no
// monitor, or connectors of several cards share the name and show different monitors.
std::vector<std::uint8_t> readConnectorEdid(const std::string& sysRoot, std::string_view connector);

}  // namespace quorrel::linux_backend
