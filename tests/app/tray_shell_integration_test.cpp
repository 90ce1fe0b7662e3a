// Runs the real program under a virtual X server with a tray host and works it with synthetic
// mouse and key events: the tray icon appears, the popover opens and closes, the context menu
// pops up, and Command-Q (Ctrl+Q) ends the program quickly.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 10s;

pid_t start(const std::vector<std::string>& argv, const std::string& output = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool hasExited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
}

std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

template <class Predicate>
bool eventually(Predicate predicate) {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return predicate();
}

struct Window {
  int x = 0, y = 0, width = 0, height = 0;
};

class TrayShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "trayer", "xdotool"}) {
      if (run(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    std::filesystem::create_directories(folder_);
    // The server picks a free display number and writes it to its standard output.
    xvfb_ = start({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"},
                  folder_ + "/display");
    ASSERT_TRUE(eventually([&] {
      std::ifstream in(folder_ + "/display");
      std::string number;
      if (!std::getline(in, number) || number.empty()) return false;
      display_ = ":" + number;
      return true;
    })) << "Xvfb did not start";
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    ASSERT_TRUE(eventually([] { return run("xdotool getdisplaygeometry 2>/dev/null").find("1280") != std::string::npos; }));
    trayer_ = start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                     "120", "--height", "28", "--transparent", "false"});
    // The tray must be up before the program looks for it.
    ASSERT_TRUE(eventually([] { return !run("xdotool search --onlyvisible --class trayer 2>/dev/null").empty(); }));
    quorrel_ = start({QUORREL_EXECUTABLE, "--simulate"}, folder_ + "/quorrel.out");
    ASSERT_GT(quorrel_, 0);
  }
  void TearDown() override {
    stop(quorrel_);
    stop(trayer_);
    stop(xvfb_);
    std::filesystem::remove_all(folder_);
  }

  // The program's visible windows.
  std::vector<Window> visibleWindows() const {
    std::vector<Window> windows;
    std::istringstream ids(run("xdotool search --onlyvisible --class quorrel 2>/dev/null"));
    for (std::string id; std::getline(ids, id);) {
      std::istringstream shell(run("xdotool getwindowgeometry --shell " + id + " 2>/dev/null"));
      Window w;
      for (std::string line; std::getline(shell, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X") w.x = value;
        if (key == "Y") w.y = value;
        if (key == "WIDTH") w.width = value;
        if (key == "HEIGHT") w.height = value;
      }
      windows.push_back(w);
    }
    return windows;
  }
  std::optional<Window> windowOfWidth(int width) const {
    for (const Window& w : visibleWindows()) {
      if (w.width == width) return w;
    }
    return std::nullopt;
  }
  std::optional<Window> trayIcon() const {
    for (const Window& w : visibleWindows()) {
      if (w.width <= 48 && w.height <= 48 && w.y < 28) return w;
    }
    return std::nullopt;
  }
  bool popoverShown() const { return windowOfWidth(362).has_value(); }
  void clickTray(int button) const {
    const Window icon = *trayIcon();
    run("xdotool mousemove " + std::to_string(icon.x + icon.width / 2) + " " +
        std::to_string(icon.y + icon.height / 2) + " click " + std::to_string(button));
  }

  std::string folder_ = (std::filesystem::temp_directory_path() / ("quorrel-tray-" + std::to_string(getpid()))).string();
  std::string display_;
  pid_t xvfb_ = -1, trayer_ = -1, quorrel_ = -1;
};

TEST_F(TrayShellTest, TrayIconClicksMenuAndQuit) {
  ASSERT_TRUE(eventually([&] { return trayIcon().has_value(); })) << "no tray icon";
  // The popover opens by itself shortly after launch, under the icon.
  ASSERT_TRUE(eventually([&] { return popoverShown(); }));
  const Window popover = *windowOfWidth(362);
  EXPECT_GE(popover.y, trayIcon()->y + trayIcon()->height);

  clickTray(1);
  ASSERT_TRUE(eventually([&] { return !popoverShown(); }));
  clickTray(1);
  ASSERT_TRUE(eventually([&] { return popoverShown(); }));

  // A right click closes the popover and shows the menu (a new window that is not the popover).
  clickTray(3);
  ASSERT_TRUE(eventually([&] {
    if (popoverShown()) return false;
    for (const Window& w : visibleWindows()) {
      if (w.width > 100 && w.height > 40) return true;
    }
    return false;
  }));
  run("xdotool key Escape");
  ASSERT_TRUE(eventually([&] { return visibleWindows().size() == 1; })) << "the menu stays open";
  clickTray(1);
  ASSERT_TRUE(eventually([&] { return popoverShown(); }));

  run("xdotool key ctrl+q");
  const auto pressed = Clock::now();
  while (!hasExited(quorrel_) && Clock::now() - pressed < 5s) std::this_thread::sleep_for(10ms);
  const auto took = Clock::now() - pressed;
  EXPECT_LT(took, 1s) << "Ctrl+Q took " << std::chrono::duration<double>(took).count() << " s";
  if (took < 5s) quorrel_ = -1;
}

}  // namespace
