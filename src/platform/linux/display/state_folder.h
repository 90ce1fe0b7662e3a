#pragma once

#include <string>

#include "platform/linux/desktop_options.h"

namespace quorrel::linux_backend {

// Where what must outlive the program is kept: the options' folder, or $XDG_STATE_HOME/quorrel
// (~/.local/state/quorrel). Any thread.
std::string stateFolderOf(const DesktopOptions& options);

}  // namespace quorrel::linux_backend
