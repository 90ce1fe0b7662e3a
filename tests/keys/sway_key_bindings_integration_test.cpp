// The sway lines for the keys on a real sway: it takes them as its configuration, and a key
// typed on a virtual keyboard (wtype) runs the command the line names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "keys/compositor_key_bindings.h"
#include "platform/support/headless_sway.h"
#include "support/wait_until.h"

namespace quorrel {
namespace {

constexpr std::chrono::duration<double> kWaitSeconds{20.0};

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(SwayKeyBindings, SwayTakesTheLinesAndEachKeyRunsItsCommand) {
  const std::vector<std::string> lines = compositorKeyBindingLines(KeyBindingCompositor::sway);
  // A stand-in `quorrel` first on sway's PATH writes down each command it is given.
  test_support::TemporaryDirectory tools("quorrel-fake-commands");
  const std::string record = tools.path() + "/commands";
  test_support::writeFile(tools.path() + "/quorrel", "#!/bin/sh\necho \"$*\" >> " + record + "\n");
  ASSERT_EQ(chmod(tools.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod((tools.path() + "/quorrel").c_str(), 0755), 0);
  test_support::HeadlessSway sway(joined(lines), 1, {{"PATH", tools.path() + ":/usr/bin:/bin"}});

  // sway kept every line of its configuration.
  const std::string config = sway.swaymsg({"-t", "get_config"});
  for (const std::string& line : lines) EXPECT_NE(config.find(line), std::string::npos) << line;

  struct Key {
    const char* keysym;
    bool fine;
    const char* command;
  };
  const Key keys[] = {
      {"XF86MonBrightnessUp", false, "brightness up"},          {"XF86MonBrightnessDown", false, "brightness down"},
      {"XF86MonBrightnessUp", true, "brightness up --fine"},    {"XF86MonBrightnessDown", true, "brightness down --fine"},
      {"XF86AudioRaiseVolume", false, "volume up"},             {"XF86AudioLowerVolume", false, "volume down"},
      {"XF86AudioRaiseVolume", true, "volume up --fine"},       {"XF86AudioLowerVolume", true, "volume down --fine"},
      {"XF86AudioMute", false, "volume mute"},
  };
  std::string expected;
  for (const Key& key : keys) {
    std::vector<std::string> argv{"/usr/bin/wtype"};
    if (key.fine) argv.insert(argv.end(), {"-M", "shift", "-M", "alt"});
    argv.insert(argv.end(), {"-k", key.keysym});
    if (key.fine) argv.insert(argv.end(), {"-m", "alt", "-m", "shift"});
    ASSERT_EQ(test_support::runToCompletion({argv, {{"WAYLAND_DISPLAY", sway.waylandDisplay()}}, -1, 3, ""}), 0)
        << key.keysym;
    expected += std::string(key.command) + "\n";
    // One key at a time, so that the record's order is the keys'.
    EXPECT_TRUE(test_support::waitUntil([&] { return readAll(record) == expected; }, kWaitSeconds))
        << key.keysym << (key.fine ? " with Shift+Alt" : "") << " ran:\n" << readAll(record);
  }
}

}  // namespace
}  // namespace quorrel
