#include "app/commands/command_line.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace quorrel::commands {

namespace {

using Verb = Command::Verb;

constexpr std::string_view kFineOption = "--fine";
constexpr std::string_view kAllOption = "--all";
constexpr std::string_view kJsonOption = "--json";
// A word for --help, as other command-line programs take it.
constexpr std::string_view kHelpCommand = "help";

struct Grammar {
  // The word after the command, when the command takes one.
  std::map<std::string_view, Verb> actions;
  // The options the command accepts.
  std::vector<std::string_view> options;
};

const std::map<std::string_view, Grammar>& grammar() {
  static const std::map<std::string_view, Grammar> table{
      {"brightness", {{{"up", Verb::brightnessUp}, {"down", Verb::brightnessDown}}, {kFineOption, kAllOption}}},
      {"volume",
       {{{"up", Verb::volumeUp}, {"down", Verb::volumeDown}, {"mute", Verb::volumeMute}}, {kFineOption}}},
      {"night-light",
       {{{"on", Verb::nightLightOn},
         {"off", Verb::nightLightOff},
         {"status", Verb::nightLightStatus},
         {"temperature", Verb::nightLightTemperature},
         {"sun", Verb::nightLightSun},
         {"times", Verb::nightLightTimes},
         {"transition", Verb::nightLightTransition}},
        {}}},
      {"popover", {{}, {}}},
      {"status", {{}, {kJsonOption}}},
  };
  return table;
}

Verb verbWithoutAction(std::string_view command) {
  return command == "popover" ? Verb::popover : Verb::status;
}

std::string joined(const std::vector<std::string_view>& words) {
  std::string text;
  for (std::string_view word : words) {
    if (!text.empty()) text += "|";
    text += word;
  }
  return text;
}

Invocation parseCommand(std::string_view name, const Grammar& rule, const std::vector<std::string>& arguments) {
  Command command;
  std::size_t next = 1;
  if (!rule.actions.empty()) {
    std::vector<std::string_view> names;
    for (const auto& [word, verb] : rule.actions) names.push_back(word);
    if (arguments.size() < 2) return UsageError{std::string(name) + " needs one of " + joined(names)};
    const auto action = rule.actions.find(arguments[1]);
    if (action == rule.actions.end()) {
      return UsageError{"unknown " + std::string(name) + " action '" + arguments[1] + "' (" + joined(names) + ")"};
    }
    command.verb = action->second;
    next = 2;
    const std::size_t count = valuesTaken(command.verb);
    if (arguments.size() < next + count) {
      return UsageError{std::string(name) + " " + arguments[1] + " needs " + std::to_string(count) +
                        (count == 1 ? " value" : " values")};
    }
    command.values.assign(arguments.begin() + std::ptrdiff_t(next), arguments.begin() + std::ptrdiff_t(next + count));
    next += count;
  } else {
    command.verb = verbWithoutAction(name);
  }
  for (std::size_t i = next; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (std::find(rule.options.begin(), rule.options.end(), option) == rule.options.end()) {
      return UsageError{"'" + option + "' is not an option of " + std::string(name)};
    }
    command.fine = command.fine || option == kFineOption;
    command.all = command.all || option == kAllOption;
    command.json = command.json || option == kJsonOption;
  }
  return command;
}

}  // namespace

std::size_t valuesTaken(Command::Verb verb) {
  switch (verb) {
    case Verb::nightLightTemperature:
    case Verb::nightLightTransition:
      return 1;
    case Verb::nightLightSun:
    case Verb::nightLightTimes:
      return 2;
    default:
      return 0;
  }
}

const char* nightLightAction(Command::Verb verb) {
  switch (verb) {
    case Verb::nightLightOn:
      return "on";
    case Verb::nightLightOff:
      return "off";
    case Verb::nightLightTemperature:
      return "temperature";
    case Verb::nightLightSun:
      return "sun";
    case Verb::nightLightTimes:
      return "times";
    case Verb::nightLightTransition:
      return "transition";
    default:
      return "status";
  }
}

Invocation parseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return StartProgram{};
  const std::string& first = arguments.front();
  if (const auto rule = grammar().find(first); rule != grammar().end()) {
    return parseCommand(first, rule->second, arguments);
  }
  if (first == kHelpCommand) return ShowHelp{};
  // Help and version win over anything else on the line.
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") return ShowHelp{};
  }
  for (const std::string& argument : arguments) {
    if (argument == "--version") return ShowVersion{};
  }
  StartProgram start;
  for (const std::string& argument : arguments) {
    if (argument == "--simulate") {
      start.simulate = true;
    } else if (grammar().contains(argument)) {
      return UsageError{"the command '" + argument + "' comes first"};
    } else if (!argument.starts_with('-')) {
      std::vector<std::string_view> names;
      for (const auto& [name, rule] : grammar()) names.push_back(name);
      names.push_back(kHelpCommand);
      return UsageError{"unknown command '" + argument + "' (" + joined(names) + ")"};
    } else {
      return UsageError{"unknown option '" + argument + "'"};
    }
  }
  return start;
}

std::string usageText() {
  return "Usage: quorrel [--simulate]\n"
         "       quorrel brightness up|down [--fine] [--all]\n"
         "       quorrel volume up|down|mute [--fine]\n"
         "       quorrel night-light on|off|status\n"
         "       quorrel night-light temperature KELVIN | sun LATITUDE LONGITUDE | times HH:MM HH:MM\n"
         "       quorrel night-light transition MINUTES\n"
         "       quorrel popover\n"
         "       quorrel status [--json]\n"
         "       quorrel help | --help | --version\n";
}

std::string helpText() {
  return usageText() +
         "\n"
         "Without a command Quorrel starts in the tray: brightness for every display and a volume\n"
         "for outputs without their own. A second start opens the running instance's controls.\n"
         "\n"
         "Commands go to the running instance and act as its keys do, with the same steps and\n"
         "the same on-screen indicator, so a desktop's or compositor's key bindings can call them:\n"
         "  brightness up|down   a brightness step on the display under the pointer\n"
         "  volume up|down|mute  a volume step, or mute on or off, on the default output (Quorrel's\n"
         "                       volume, or the output's own where it has one)\n"
         "  night-light on|off   a warm white on every display, or none; status: what it does now\n"
         "  night-light temperature|sun|times|transition\n"
         "                       the night temperature (1000-6500 K, default 4000); sunset to sunrise\n"
         "                       at a latitude (north) and longitude (east) in degrees; fixed times;\n"
         "                       the minutes of the change at each end (0-180, default 30)\n"
         "  popover              open the controls\n"
         "  status               one line per display and one for the audio\n"
         "\n"
         "Options:\n"
         "  --simulate  run on the built-in simulated machine instead of this desktop\n"
         "  --fine      the small step (as with Alt+Shift held)\n"
         "  --all       brightness: every display, each a step from its own level\n"
         "  --json      status: one JSON document, for scripts\n"
         "  --help      this text\n"
         "  --version   the version\n"
         "\n"
         "Exit status: 0 done, 1 Quorrel is not running or could not do it, 2 usage error.\n";
}

std::string versionText(const std::string& version) { return "quorrel " + version + "\n"; }

Command commandForShortcut(const DesktopShortcut& shortcut) {
  switch (shortcut.action) {
    case ShortcutAction::brightnessUp:
      return makeCommand(Command::Verb::brightnessUp, shortcut.fine);
    case ShortcutAction::brightnessDown:
      return makeCommand(Command::Verb::brightnessDown, shortcut.fine);
    case ShortcutAction::volumeUp:
      return makeCommand(Command::Verb::volumeUp, shortcut.fine);
    case ShortcutAction::volumeDown:
      return makeCommand(Command::Verb::volumeDown, shortcut.fine);
    case ShortcutAction::volumeMute:
      break;
  }
  return makeCommand(Command::Verb::volumeMute, shortcut.fine);
}

}  // namespace quorrel::commands
