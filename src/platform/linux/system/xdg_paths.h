#pragma once

#include <string>

namespace quorrel::linux_backend {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config (from $HOME, or the password database when HOME is unset).
std::string xdgConfigHome();

// The user's state folder: $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
std::string xdgStateHome();

// Creates the folder and its missing parents with owner-only access for the ones it creates.
// 0 on success or when it already exists, else the errno of the failing step.
int makeDirectories(const std::string& path);

}  // namespace quorrel::linux_backend
