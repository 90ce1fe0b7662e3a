// Runs the real program on the simulated machine under a virtual X server with a tray host and
// works it with synthetic mouse and key events: the tray icon appears, the popover opens and
// closes, the context menu pops up, the simulator window shows the simulated displays, and
// Command-Q (Ctrl+Q) ends the program quickly with the displays' colours restored.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/own_display.h"
#include "support/wait_until.h"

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

// True once the process has ended; its wait status goes to `status` when given.
bool hasExited(pid_t pid, int* status = nullptr) {
  int ignored = 0;
  return waitpid(pid, status ? status : &ignored, WNOHANG) == pid;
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
  return quorrel::test_support::waitUntil(predicate, kPatience, 50ms);
}

struct Window {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Pixel {
  int red = 0, green = 0, blue = 0;
};

// The simulator window's layout: its pictures start this far from its top-left corner, are this
// high and stand this far apart; the laptop's picture comes first.
constexpr int kSimulatorMargin = 12;
constexpr int kPictureHeight = 140;
constexpr int kPictureGap = 12;
constexpr double kLaptopAspect = 3024.0 / 1964.0;
// A point inside the white bar of the 5K panel's picture, relative to the simulator window.
constexpr int kPanelWhiteX = kSimulatorMargin + int(kPictureHeight * kLaptopAspect + 0.5) + kPictureGap + 10;
constexpr int kPanelWhiteY = kSimulatorMargin + 30;
// The white of the sample picture's first bar.
constexpr int kSampleWhite = 235;
constexpr int kIndicatorSide = 204;

// Places in the popover, relative to its top-left corner, with the 5K panel's card first: its
// slider's track from left to right, its 50 % preset, the language button, and a patch of the
// brightness section's heading.
constexpr int kSliderLeft = 46;
constexpr int kSliderRight = 292;
constexpr int kSliderY = 149;
constexpr int kHalfPresetX = 134;
constexpr int kHalfPresetY = 176;
constexpr int kLanguageX = 332;
constexpr int kLanguageY = 26;
constexpr int kHeadingX = 30;
constexpr int kHeadingY = 66;
constexpr int kHeadingWidth = 90;
constexpr int kHeadingHeight = 16;

class TrayShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "import"}) {
      if (run(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    std::filesystem::create_directories(folder_);
    // A display number of its own; the server is up once its lock names it. -noreset: it must not
    // start over whenever its last client leaves, which refuses a client connecting meanwhile.
    for (int attempt = 0; attempt < quorrel::test_support::kOwnDisplayAttempts && display_.empty(); ++attempt) {
      const int number = quorrel::test_support::nextOwnDisplayNumber();
      const std::string candidate = quorrel::test_support::ownDisplayName(number);
      xvfb_ = start({"Xvfb", candidate, "-noreset", "-screen", "0", "1280x720x24", "-nolisten", "tcp"}, folder_ + "/xvfb.log");
      // A number in use makes the server end at once.
      bool exited = false;
      const bool ours = eventually([&] {
        exited = hasExited(xvfb_);
        return exited || quorrel::test_support::holdsDisplay(number, xvfb_);
      });
      if (exited) {
        xvfb_ = -1;
      } else if (ours) {
        display_ = candidate;
      } else {
        stop(xvfb_);
      }
    }
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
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

  // The program's visible windows, or those whose title contains `name`.
  std::vector<Window> visibleWindows(const std::string& name = "") const {
    std::vector<Window> windows;
    std::istringstream ids(run(name.empty() ? "xdotool search --onlyvisible --class quorrel 2>/dev/null"
                                            : "xdotool search --onlyvisible --name '" + name + "' 2>/dev/null"));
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
  std::optional<Window> simulatorWindow() const {
    const auto windows = visibleWindows("Quorrel Simulator");
    if (windows.empty()) return std::nullopt;
    return windows.front();
  }
  bool indicatorShown() const {
    for (const Window& w : visibleWindows()) {
      if (w.width == kIndicatorSide && w.height == kIndicatorSide) return true;
    }
    return false;
  }
  // A window that is neither the popover, the simulator, the indicator nor the tray icon: the
  // context menu.
  bool menuShown() const {
    const auto simulator = simulatorWindow();
    for (const Window& w : visibleWindows()) {
      const bool isSimulator = simulator && w.x == simulator->x && w.y == simulator->y;
      if (w.width > 100 && w.height > 40 && w.width != 362 && w.width != kIndicatorSide && !isSimulator) return true;
    }
    return false;
  }
  // One pixel of the screen as it is drawn now.
  static Pixel pixelAt(int x, int y) {
    const std::string text =
        run("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
    Pixel p;
    const auto open = text.find('(', text.find('\n'));
    if (open != std::string::npos) std::sscanf(text.c_str() + open, "(%d,%d,%d", &p.red, &p.green, &p.blue);
    return p;
  }
  // A digest of the pixels in `geometry` (WxH+X+Y) of the screen.
  static std::string digestOf(const std::string& geometry) {
    return run("import -window root -crop " + geometry + " rgb:- 2>/dev/null | md5sum");
  }
  void clickAt(int x, int y) const {
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  Pixel panelWhite() const {
    const Window simulator = *simulatorWindow();
    return pixelAt(simulator.x + kPanelWhiteX, simulator.y + kPanelWhiteY);
  }
  // Presses Ctrl+Q and waits for the program to end; returns how long it took.
  std::chrono::duration<double> quitWithControlQ() {
    run("xdotool key ctrl+q");
    const auto pressed = Clock::now();
    const bool exited = quorrel::test_support::waitUntil([this] { return hasExited(quorrel_); }, 5s, 5ms);
    const std::chrono::duration<double> took = Clock::now() - pressed;
    if (exited) quorrel_ = -1;
    return took;
  }
  std::string programOutput() const {
    std::ifstream in(folder_ + "/quorrel.out");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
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
  ASSERT_TRUE(eventually([&] { return !popoverShown() && menuShown(); }));
  run("xdotool key Escape");
  ASSERT_TRUE(eventually([&] { return !menuShown(); })) << "the menu stays open";
  clickTray(1);
  ASSERT_TRUE(eventually([&] { return popoverShown(); }));

  const auto took = quitWithControlQ();
  EXPECT_LT(took, 1s) << "Ctrl+Q took " << took.count() << " s";
}

// Logout sends SIGTERM; the program quits through its quit sequence rather than dying, so X does
// not keep the dimmed gamma ramps of a client that is gone.
TEST_F(TrayShellTest, ATerminationSignalRunsTheQuitSequence) {
  ASSERT_TRUE(eventually([&] { return popoverShown(); }));
  kill(quorrel_, SIGTERM);
  int status = 0;
  ASSERT_TRUE(eventually([&] { return hasExited(quorrel_, &status); }));
  quorrel_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "exit status " + std::to_string(WEXITSTATUS(status)));
  EXPECT_NE(programOutput().find("Displays at exit: Built-in Retina Display · backlight 80 %; TYPE C · system colours"),
            std::string::npos)
      << programOutput();
}

// Tray, popover, a slider dims the simulated panel's picture, a preset shows the indicator, the
// language switch turns the texts, and Ctrl+Q quits with the panel's colours restored.
TEST_F(TrayShellTest, ClickThroughFromTrayToQuit) {
  ASSERT_TRUE(eventually([&] { return trayIcon().has_value() && simulatorWindow().has_value(); }));
  clickTray(1);  // The popover may already be open by itself; this closes or opens it.
  if (!eventually([&] { return popoverShown(); })) clickTray(1);
  ASSERT_TRUE(eventually([&] { return popoverShown(); }));
  // The 5K panel starts at full brightness.
  ASSERT_TRUE(eventually([&] { return std::abs(panelWhite().red - kSampleWhite) <= 2; }))
      << "white bar reads " << panelWhite().red;

  const Window popover = *windowOfWidth(362);
  clickAt(popover.x + kSliderLeft + (kSliderRight - kSliderLeft) * 4 / 10, popover.y + kSliderY);
  EXPECT_TRUE(eventually([&] { return panelWhite().red < kSampleWhite / 2; }))
      << "the slider left the white bar at " << panelWhite().red;
  EXPECT_FALSE(indicatorShown());  // Dragging shows no indicator.

  clickAt(popover.x + kHalfPresetX, popover.y + kHalfPresetY);
  EXPECT_TRUE(eventually([&] { return indicatorShown(); })) << "the preset showed no indicator";

  const std::string heading = std::to_string(kHeadingWidth) + "x" + std::to_string(kHeadingHeight) + "+" +
                              std::to_string(popover.x + kHeadingX) + "+" + std::to_string(popover.y + kHeadingY);
  const std::string english = digestOf(heading);
  clickAt(popover.x + kLanguageX, popover.y + kLanguageY);
  EXPECT_TRUE(eventually([&] { return digestOf(heading) != english; })) << "the heading kept its text";
  ASSERT_TRUE(popoverShown());

  const auto took = quitWithControlQ();
  std::cout << "Ctrl+Q took " << took.count() << " s\n";
  EXPECT_LT(took, 1s) << "Ctrl+Q took " << took.count() << " s";
  EXPECT_NE(programOutput().find("Displays at exit: Built-in Retina Display · backlight 80 %; TYPE C · system colours"),
            std::string::npos)
      << programOutput();
}

}  // namespace
