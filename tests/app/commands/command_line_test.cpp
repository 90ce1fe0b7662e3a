#include "app/commands/command_line.h"

#include <gtest/gtest.h>

namespace quorrel::commands {
namespace {

using Verb = Command::Verb;

Command withValues(Verb verb, std::vector<std::string> values) {
  Command command = makeCommand(verb);
  command.values = std::move(values);
  return command;
}

TEST(CommandLineParsing, ReadsEveryCommandWithItsOptions) {
  struct Case {
    std::vector<std::string> arguments;
    Invocation expected;
  };
  const Case cases[] = {
      {{}, StartProgram{false}},
      {{"--simulate"}, StartProgram{true}},
      {{"--help"}, ShowHelp{}},
      {{"help"}, ShowHelp{}},
      {{"--simulate", "-h"}, ShowHelp{}},
      {{"--version"}, ShowVersion{}},
      {{"--bogus", "--help"}, ShowHelp{}},
      {{"brightness", "up"}, makeCommand(Verb::brightnessUp)},
      {{"brightness", "down", "--fine", "--all"}, makeCommand(Verb::brightnessDown, true, true)},
      {{"volume", "mute"}, makeCommand(Verb::volumeMute)},
      {{"volume", "down", "--fine"}, makeCommand(Verb::volumeDown, true)},
      {{"popover"}, makeCommand(Verb::popover)},
      {{"status", "--json"}, makeCommand(Verb::status, false, false, true)},
      {{"night-light", "on"}, makeCommand(Verb::nightLightOn)},
      {{"night-light", "off"}, makeCommand(Verb::nightLightOff)},
      {{"night-light", "status"}, makeCommand(Verb::nightLightStatus)},
      {{"night-light", "sun", "-33.87", "151.21"}, withValues(Verb::nightLightSun, {"-33.87", "151.21"})},
      {{"night-light", "times", "22:00", "06:30"}, withValues(Verb::nightLightTimes, {"22:00", "06:30"})},
      {{"night-light", "temperature", "3400"}, withValues(Verb::nightLightTemperature, {"3400"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseCommandLine(c.arguments), c.expected) << (c.arguments.empty() ? "" : c.arguments.front());
  }
}

TEST(CommandLineParsing, NamesWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--simulate", "status"}, "the command 'status' comes first"},
      {{"frobnicate"}, "unknown command 'frobnicate' (brightness|night-light|popover|status|volume|help)"},
      {{"--simulate", "extra"}, "unknown command 'extra' (brightness|night-light|popover|status|volume|help)"},
      {{"brightness"}, "brightness needs one of down|up"},
      {{"brightness", "sideways"}, "unknown brightness action 'sideways' (down|up)"},
      {{"volume", "up", "--all"}, "'--all' is not an option of volume"},
      {{"popover", "now"}, "'now' is not an option of popover"},
      {{"status", "--json", "--fine"}, "'--fine' is not an option of status"},
      {{"night-light"}, "night-light needs one of off|on|status|sun|temperature|times|transition"},
      {{"night-light", "4000"}, "unknown night-light action '4000' (off|on|status|sun|temperature|times|transition)"},
      {{"night-light", "on", "--all"}, "'--all' is not an option of night-light"},
      {{"night-light", "sun", "52.5"}, "night-light sun needs 2 values"},
      {{"night-light", "temperature"}, "night-light temperature needs 1 value"},
      {{"night-light", "temperature", "3400", "4000"}, "'4000' is not an option of night-light"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseCommandLine(c.arguments), Invocation{UsageError{c.message}}) << c.message;
  }
}

TEST(CommandLineParsing, HelpNamesEveryCommandAndOption) {
  const std::string help = helpText();
  for (const char* word : {"brightness up|down", "volume up|down|mute", "night-light on|off|status", "popover", "status",
                           "--simulate", "--fine",
                           "--all", "--json", "--version"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(help.rfind(usageText(), 0), 0u);
}

// A desktop shortcut runs what the command line of the same name runs.
TEST(CommandLineParsing, EachDesktopShortcutIsTheCommandOfItsName) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"brightness-up", {"brightness", "up"}},
      {"brightness-down", {"brightness", "down"}},
      {"brightness-up-fine", {"brightness", "up", "--fine"}},
      {"brightness-down-fine", {"brightness", "down", "--fine"}},
      {"volume-up", {"volume", "up"}},
      {"volume-down", {"volume", "down"}},
      {"volume-mute", {"volume", "mute"}},
      {"volume-up-fine", {"volume", "up", "--fine"}},
      {"volume-down-fine", {"volume", "down", "--fine"}},
  };
  ASSERT_EQ(desktopShortcuts().size(), std::size(cases));
  for (const auto& [id, arguments] : cases) {
    const DesktopShortcut* shortcut = findDesktopShortcut(id);
    ASSERT_NE(shortcut, nullptr) << id;
    EXPECT_EQ(Invocation(commandForShortcut(*shortcut)), parseCommandLine(arguments)) << id;
  }
}

}  // namespace
}  // namespace quorrel::commands
