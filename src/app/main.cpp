// The command-line entry. It reads the arguments, answers --help and --version, sends a command
// to the running instance over the session bus, and only for a start of the program loads the
// desktop program (the toolkit and everything else), so that a key binding's command starts fast.
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "app/commands/command_line.h"
#include "app/commands/dbus_command_client.h"
#include "app/desktop_program_loader.h"
#include "platform/linux/audio/tap_watcher.h"

namespace {

namespace commands = quorrel::commands;

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

}  // namespace

int main(int argc, char** argv) {
  // Started by a run of this program to watch its audio taps; no command line of the user's.
  if (argc >= 2 && std::string(argv[1]) == quorrel::linux_backend::kTapWatcherArgument) {
    return quorrel::runTapWatcher(argc, argv, std::cerr);
  }
  const commands::Invocation invocation = commands::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  return std::visit(
      Overloaded{
          [&](const commands::StartProgram& start) {
            return quorrel::runDesktopProgram(argc, argv, start.simulate, std::cerr);
          },
          [](const commands::Command& command) { return commands::sendToRunningInstance(command, std::cout, std::cerr); },
          [](const commands::ShowHelp&) {
            std::cout << commands::helpText();
            return commands::kExitSuccess;
          },
          [](const commands::ShowVersion&) {
            std::cout << commands::versionText(QUORREL_SHORT_VERSION);
            return commands::kExitSuccess;
          },
          [](const commands::UsageError& error) {
            std::cerr << "quorrel: " << error.message << "\n" << commands::usageText();
            return commands::kExitUsage;
          },
      },
      invocation);
}
