#pragma once

#include <ostream>

#include "app/commands/command_line.h"

namespace quorrel::commands {

// Sends the command to the running instance over the session bus and prints its answer:
// the reply on `out` and kExitSuccess, or the reason on `err` and kExitFailure (also when no
// instance runs). One blocking call; any thread.
int sendToRunningInstance(const Command& command, std::ostream& out, std::ostream& err);

}  // namespace quorrel::commands
