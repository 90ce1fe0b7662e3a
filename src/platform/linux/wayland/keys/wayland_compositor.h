#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorrel::linux_backend {

// The compositor of a Wayland session as its users know it ("sway", "Hyprland"), from the
// variables it sets for the programs it starts: sway's IPC socket, Hyprland's instance
// signature, else the first desktop named in XDG_CURRENT_DESKTOP; empty when none tells.
// `variable` answers a variable's value, nullopt when it is unset.
std::string waylandCompositorName(const std::function<std::optional<std::string>(const char*)>& variable);

// The same from the program's own environment.
std::string waylandCompositorName();

}  // namespace quorrel::linux_backend
