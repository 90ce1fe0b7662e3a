#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorrel::linux_backend {

// The name people know an output by: the monitor's own name from its EDID, else the
// compositor's description of it (a Wayland session only; empty on X11), else the connector's
// name ("DP-1", "HEADLESS-1").
std::string outputDisplayName(std::span<const std::uint8_t> edid, const std::string& description,
                              const std::string& connector);

}  // namespace quorrel::linux_backend
