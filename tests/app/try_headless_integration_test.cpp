// The README's recipe for a machine without a desktop: scripts/try-headless.sh brings up a
// virtual X server, a window manager and a tray before it starts the program, so the program
// finds its tray the first time, and it ends everything it started.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <regex>
#include <sstream>

#include "app/support/private_session.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kStartSeconds{30.0};
constexpr int kLargestTrayIcon = 48;

TEST(TryHeadless, StartsTheProgramWithATrayAndEndsEverythingItStarted) {
  TemporaryDirectory home("quorrel-try-headless");
  const std::string log = home.path() + "/script.out";
  ChildProcess::Options options;
  options.argv = {"/bin/bash", QUORREL_TRY_HEADLESS_SCRIPT};
  options.environment = {{"QUORREL_PROGRAM", QUORREL_EXECUTABLE}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                         {"HOME", home.path()}, {"XDG_CONFIG_HOME", home.path() + "/config"},
                         {"XDG_STATE_HOME", home.path() + "/state"}, {"DBUS_SESSION_BUS_ADDRESS", ""}};
  options.logPath = log;
  ChildProcess script(options);

  std::smatch match;
  std::string display;
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string text = readFile(log);
        if (!std::regex_search(text, match, std::regex("on display (:[0-9]+)"))) return false;
        display = match[1];
        return true;
      },
      kStartSeconds))
      << readFile(log);
  const auto xdotool = [&](const std::string& arguments) {
    const std::string out = home.path() + "/xdotool.out";
    runToCompletion({{"/bin/sh", "-c", "xdotool " + arguments + " >" + out + " 2>/dev/null"}, {{"DISPLAY", display}},
                     -1, 3, ""});
    return readFile(out);
  };
  // The program's tray icon sits in the tray: a small window of its own at the top edge.
  EXPECT_TRUE(waitUntil(
      [&] {
        std::istringstream ids(xdotool("search --onlyvisible --class quorrel"));
        for (std::string id; std::getline(ids, id);) {
          const std::string geometry = xdotool("getwindowgeometry --shell " + id);
          std::smatch size;
          if (std::regex_search(geometry, size, std::regex("WIDTH=([0-9]+)\nHEIGHT=([0-9]+)")) &&
              std::stoi(size[1]) <= kLargestTrayIcon && std::stoi(size[2]) <= kLargestTrayIcon) {
            return true;
          }
        }
        return false;
      },
      kStartSeconds))
      << readFile(log);
  EXPECT_EQ(readFile(log).find("no system tray"), std::string::npos) << readFile(log);

  // The script and everything it started share its process group (it runs without job
  // control); none of them may outlive it. The display number itself may go to another server
  // at once, so the group is what is looked at.
  const pid_t group = script.pid();
  script.stop();
  EXPECT_NE(readFile(log).find("Displays at exit"), std::string::npos) << "the program did not quit in order";
  errno = 0;
  EXPECT_TRUE(kill(-group, 0) == -1 && errno == ESRCH) << "a process the script started outlived it";
}

}  // namespace
}  // namespace quorrel::test_support
