#pragma once

#include <optional>
#include <string>

namespace quorrel::linux_backend {

// The PipeWire socket that serves the same session as the pulse server at `pulseServer`
// ("unix:<runtime>/pulse/native" has PipeWire's at "<runtime>/pipewire-0"); an empty server
// means the user's own session, whose PipeWire socket is PipeWire's default (an empty name).
// Nullopt when the address names no socket in a runtime folder.
std::optional<std::string> pipewireRemoteBeside(const std::string& pulseServer);

// The PipeWire socket the bridge is carried through: `option` where given (empty: none, the
// pulse protocol carries it), otherwise the one beside the pulse server.
std::optional<std::string> bridgePipewireRemote(const std::optional<std::string>& option, const std::string& pulseServer);

}  // namespace quorrel::linux_backend
