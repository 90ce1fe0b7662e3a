#pragma once

namespace quorrel {

// The desktop program (the toolkit, the backends and the controllers) is a module of its own,
// loaded by the command-line entry only when the program starts, so that a command, --help or
// --version loads none of it. Its program entry runs the program with the process's
// arguments and returns its exit status.
using DesktopProgramEntry = int (*)(int argc, char** argv, bool simulate);
inline constexpr const char* kDesktopProgramEntryName = "quorrel_run_desktop_program";
// The module's second entry: the watcher of a run's audio taps (see linux_backend::TapWatcher),
// with the process's arguments.
using TapWatcherEntry = int (*)(int argc, char** argv);
inline constexpr const char* kTapWatcherEntryName = "quorrel_run_tap_watcher";
// The module's file name.
inline constexpr const char* kDesktopProgramFileName = "quorrel-desktop.so";

}  // namespace quorrel
