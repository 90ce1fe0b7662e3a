#include "app/commands/command_line.h"

#include <gtest/gtest.h>

namespace quorrel::commands {
namespace {

using Verb = Command::Verb;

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
      {{"frobnicate"}, "unknown command 'frobnicate' (brightness|popover|status|volume|help)"},
      {{"--simulate", "extra"}, "unknown command 'extra' (brightness|popover|status|volume|help)"},
      {{"brightness"}, "brightness needs one of down|up"},
      {{"brightness", "sideways"}, "unknown brightness action 'sideways' (down|up)"},
      {{"volume", "up", "--all"}, "'--all' is not an option of volume"},
      {{"popover", "now"}, "'now' is not an option of popover"},
      {{"status", "--json", "--fine"}, "'--fine' is not an option of status"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseCommandLine(c.arguments), Invocation{UsageError{c.message}}) << c.message;
  }
}

TEST(CommandLineParsing, HelpNamesEveryCommandAndOption) {
  const std::string help = helpText();
  for (const char* word : {"brightness up|down", "volume up|down|mute", "popover", "status", "--simulate", "--fine",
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
