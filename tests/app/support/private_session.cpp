#include "app/support/private_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/own_display.h"

namespace quorrel::test_support {

namespace {

constexpr std::chrono::duration<double> kServerStartSeconds{10.0};
constexpr std::chrono::duration<double> kRunSeconds{20.0};

// The first complete line of the file that matches `accept`, once there is one.
template <class Accept>
std::string firstLine(const std::string& path, Accept accept) {
  std::string found;
  waitUntil(
      [&] {
        std::istringstream text(readFile(path));
        std::string line;
        while (std::getline(text, line)) {
          if (!text.eof() && accept(line)) {
            found = line;
            return true;
          }
        }
        return false;
      },
      kServerStartSeconds);
  return found;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

PrivateSession::PrivateSession(const std::string& existingDisplay) {
  startBus();

  if (!existingDisplay.empty()) {
    display_ = existingDisplay;
    return;
  }
  // A display number of its own. -noreset: otherwise the server starts over when its last client
  // leaves (the readiness check's xprop) and refuses a client that connects meanwhile.
  const std::string xLog = folder() + "/x.log";
  for (int attempt = 0; attempt < kOwnDisplayAttempts && display_.empty(); ++attempt) {
    const int number = nextOwnDisplayNumber();
    const std::string candidate = ownDisplayName(number);
    xServer_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {"/usr/bin/Xvfb", candidate, "-noreset", "-screen", "0", "1280x720x24", "-nolisten", "tcp"}, {}, -1, 3, xLog});
    display_ = candidate;
    // It is ours when the display's lock names it and a client's round trip succeeds.
    const auto ours = [&] { return holdsDisplay(number, xServer_->pid()); };
    const bool up = waitUntil([&] { return !xServer_->isRunning() || (ours() && !shell("xprop -root").empty()); },
                              kServerStartSeconds) &&
                    xServer_->isRunning() && ours();
    if (!up) display_.clear();
  }
  if (display_.empty()) throw std::runtime_error("Xvfb did not start: " + readFile(xLog));
}

PrivateSession::~PrivateSession() = default;

void PrivateSession::startBus() {
  // At a fixed address, as a user's bus is, so that a restarted one is found where the last was.
  const std::string busLog = folder() + "/bus.log";
  std::remove(busLog.c_str());
  bus_ = std::make_unique<ChildProcess>(ChildProcess::Options{
      {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1", "--address=unix:path=" + folder() + "/bus"},
      {},
      -1,
      3,
      busLog});
  busAddress_ = firstLine(busLog, [](const std::string& line) { return line.rfind("unix:", 0) == 0; });
  if (busAddress_.empty()) throw std::runtime_error("the session bus did not start: " + readFile(busLog));
  // Without the bus's guid, which a client would insist on: a restarted bus has another one.
  busAddress_ = busAddress_.substr(0, busAddress_.find(",guid="));
}

void PrivateSession::restartBus() {
  bus_->stop();
  std::remove((folder() + "/bus").c_str());
  startBus();
}

std::map<std::string, std::string> PrivateSession::environment() const {
  return {{"DISPLAY", display_},
          {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
          {"HOME", folder()},
          {"XDG_CONFIG_HOME", folder() + "/config"},
          {"XDG_STATE_HOME", folder() + "/state"},
          {"XDG_RUNTIME_DIR", folder()},
          {"QT_QPA_PLATFORM", ""},
          {"WAYLAND_DISPLAY", ""}};
}

void PrivateSession::startWindowManager(WindowManager manager) {
  const std::string program = manager == WindowManager::metacity ? "metacity" : "openbox";
  // Without compositing: the virtual server draws no GL.
  std::vector<std::string> argv{"/usr/bin/" + program, "--sm-disable"};
  if (manager == WindowManager::metacity) argv.push_back("--no-composite");
  windowManager_ = std::make_unique<ChildProcess>(
      ChildProcess::Options{argv, environment(), -1, 3, folder() + "/" + program + ".log"});
  const bool up =
      waitUntil([&] { return shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
                kServerStartSeconds);
  if (!up) throw std::runtime_error("the window manager did not come up: " + readFile(folder() + "/" + program + ".log"));
  // A tray started before takes a moment to be mapped again in the window manager's frame.
  if (tray_ && !waitUntil([&] { return !shell("xdotool search --onlyvisible --class trayer").empty(); },
                          kServerStartSeconds)) {
    throw std::runtime_error("the tray did not come back under the window manager");
  }
}

void PrivateSession::startTray(const std::string& edge) {
  ChildProcess::Options tray{{"/usr/bin/trayer", "--edge", edge, "--align", "right", "--widthtype", "pixel", "--width",
                              "120", "--height", "28", "--transparent", "false"},
                             {{"DISPLAY", display_}},
                             -1,
                             3,
                             folder() + "/tray.log"};
  tray_ = std::make_unique<ChildProcess>(tray);
  const bool up = waitUntil(
      [&] {
        return !shell("xdotool search --onlyvisible --class trayer").empty();
      },
      kServerStartSeconds);
  if (!up) {
    const std::string server = xServer_ ? (xServer_->isRunning() ? "running" : "ended") : "not ours";
    throw std::runtime_error("the tray did not come up (tray " + std::string(tray_->isRunning() ? "running" : "ended") +
                             ", X server " + server + ", a client now " +
                             (shell("xprop -root").empty() ? "refused" : "served") + "): " +
                             readFile(folder() + "/tray.log") + shell("xdotool search --class trayer") +
                             readFile(folder() + "/x.log"));
  }
}

std::string PrivateSession::shell(const std::string& commandLine) const {
  const std::string out = folder() + "/shell.out";
  runToCompletion({{"/bin/sh", "-c", commandLine + " >" + shellQuoted(out) + " 2>/dev/null"}, environment(), -1, 3, ""},
                  kRunSeconds.count());
  return readFile(out);
}

std::vector<ScreenWindow> PrivateSession::programWindows() const {
  std::vector<ScreenWindow> windows;
  std::istringstream ids(shell("xdotool search --onlyvisible --class quorrel"));
  for (std::string id; std::getline(ids, id);) {
    std::istringstream geometry(shell("xdotool getwindowgeometry --shell " + id));
    ScreenWindow window;
    for (std::string line; std::getline(geometry, line);) {
      const auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = line.substr(0, equals);
      const int value = std::atoi(line.c_str() + equals + 1);
      if (key == "X") window.x = value;
      if (key == "Y") window.y = value;
      if (key == "WIDTH") window.width = value;
      if (key == "HEIGHT") window.height = value;
    }
    windows.push_back(window);
  }
  return windows;
}

ProgramResult PrivateSession::run(const std::vector<std::string>& arguments,
                                  const std::map<std::string, std::string>& changes) const {
  // A shell applies the environment and parts the two output streams.
  std::string command;
  auto environment = this->environment();
  for (const auto& [name, value] : changes) environment[name] = value;
  for (const auto& [name, value] : environment) {
    command += value.empty() ? "unset " + name + "; " : "export " + name + "=" + shellQuoted(value) + "; ";
  }
  command += "exec " + shellQuoted(QUORREL_EXECUTABLE);
  for (const std::string& argument : arguments) command.append(" ").append(shellQuoted(argument));
  const std::string out = folder() + "/run.out", err = folder() + "/run.err";
  command += " >" + shellQuoted(out) + " 2>" + shellQuoted(err);
  ProgramResult result;
  result.exitStatus = runToCompletion({{"/bin/sh", "-c", command}, {}, -1, 3, ""}, kRunSeconds.count());
  result.out = readFile(out);
  result.err = readFile(err);
  return result;
}

std::unique_ptr<ChildProcess> PrivateSession::start(const std::vector<std::string>& arguments,
                                                    const std::string& logPath,
                                                    const std::map<std::string, std::string>& changes) const {
  ChildProcess::Options options;
  options.argv = {QUORREL_EXECUTABLE};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  // Empty values count as unset for the program.
  options.environment = environment();
  for (const auto& [name, value] : changes) options.environment[name] = value;
  options.logPath = logPath;
  return std::make_unique<ChildProcess>(options);
}

}  // namespace quorrel::test_support
