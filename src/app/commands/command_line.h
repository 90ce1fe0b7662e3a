#pragma once

#include <string>
#include <variant>
#include <vector>

#include "keys/desktop_shortcuts.h"

namespace quorrel::commands {

// One request to the running instance, as a key would make it.
struct Command {
  enum class Verb {
    brightnessUp,
    brightnessDown,
    volumeUp,
    volumeDown,
    volumeMute,
    popover,
    status,
    nightLightOn,
    nightLightOff,
    nightLightStatus,
    // The night light's settings, each with its values: the night temperature in kelvin; the
    // latitude and longitude of sunset to sunrise; the start and end of fixed times (HH:MM); the
    // transition in minutes. Each also chooses what it sets.
    nightLightTemperature,
    nightLightSun,
    nightLightTimes,
    nightLightTransition,
  };

  Verb verb = Verb::status;
  // The small step (a key with Alt and Shift held).
  bool fine = false;
  // Brightness: every display at once, each a step from its own level unless synchronised.
  bool all = false;
  // Status: one JSON document instead of lines.
  bool json = false;
  // The values a night-light setting takes, as typed.
  std::vector<std::string> values;

  bool operator==(const Command&) const = default;
};

// How many values the verb takes after its action word.
std::size_t valuesTaken(Command::Verb verb);
// The action word of a night-light verb, as the command line and the command interface name it.
const char* nightLightAction(Command::Verb verb);

inline Command makeCommand(Command::Verb verb, bool fine = false, bool all = false, bool json = false) {
  Command command;
  command.verb = verb;
  command.fine = fine;
  command.all = all;
  command.json = json;
  return command;
}

// Run the program itself.
struct StartProgram {
  bool simulate = false;
  bool operator==(const StartProgram&) const = default;
};
struct ShowHelp {
  bool operator==(const ShowHelp&) const = default;
};
struct ShowVersion {
  bool operator==(const ShowVersion&) const = default;
};
// The arguments make no sense; `message` says why.
struct UsageError {
  std::string message;
  bool operator==(const UsageError&) const = default;
};

using Invocation = std::variant<StartProgram, Command, ShowHelp, ShowVersion, UsageError>;

// Exit statuses of the command line.
inline constexpr int kExitSuccess = 0;
// No running instance, or it could not do what was asked.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The command a desktop shortcut stands for: the same as "quorrel brightness down" and the
// others, with --fine for the fine steps.
Command commandForShortcut(const DesktopShortcut& shortcut);

// Reads the arguments after the program name.
Invocation parseCommandLine(const std::vector<std::string>& arguments);

// The full help text, ending with a newline.
std::string helpText();
// "quorrel <version>", ending with a newline.
std::string versionText(const std::string& version);
// The short usage lines printed after a usage error, ending with a newline.
std::string usageText();

}  // namespace quorrel::commands
