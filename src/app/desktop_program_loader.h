#pragma once

#include <ostream>

namespace quorrel {

// Loads the desktop program's module and runs it. The module is looked for beside the running
// executable (a build tree, a bundle) and then where the package installs it, both found from
// the executable's own path, never from the environment or the arguments. When it cannot be
// loaded the reason goes to `err` and the status is kExitFailure.
int runDesktopProgram(int argc, char** argv, bool simulate, std::ostream& err);

// Loads the same module and runs the watcher of a run's audio taps in it.
int runTapWatcher(int argc, char** argv, std::ostream& err);

}  // namespace quorrel
