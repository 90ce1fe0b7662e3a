#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/support/child_process.h"
#include "support/read_file.h"
#include "support/wait_until.h"

namespace quorrel::test_support {

// How a short run of the program ended.
struct ProgramResult {
  // The exit status, or -1 when a signal ended it or it ran too long.
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// A top-level window of the program on the screen.
struct ScreenWindow {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenWindow&) const = default;
};

// A private desktop session for the whole program: its own session bus, its own virtual X
// server (no tray unless asked for), and fresh config and state folders. The destructor stops
// everything it started.
class PrivateSession {
 public:
  // With `existingDisplay` (":N") the session uses that X server instead of starting one.
  explicit PrivateSession(const std::string& existingDisplay = "");
  ~PrivateSession();

  // The variables a program of this session sees.
  std::map<std::string, std::string> environment() const;
  const std::string& folder() const { return folder_.path(); }
  const std::string& displayName() const { return display_; }

  // Ends the session bus and starts a new one at the same address, as a restarted user bus.
  void restartBus();

  // The window managers a session can start.
  enum class WindowManager {
    openbox,
    // GNOME's classic window manager: it keeps the focus with the window the user works in
    // against a window that asks for it with an input time older than the user's last input.
    metacity,
  };
  // Starts a window manager and waits until it manages the screen. Start the tray first: a tray
  // that maps its panel while the window manager is still starting can stay unmapped.
  void startWindowManager(WindowManager manager = WindowManager::openbox);
  // Starts a tray host on this edge ("top", "bottom", "left", "right") and waits for it.
  void startTray(const std::string& edge);

  // The program's visible windows (by window class).
  std::vector<ScreenWindow> programWindows() const;
  // Runs a shell command line in this session to its end; its standard output.
  std::string shell(const std::string& commandLine) const;

  // Runs the program with these arguments to its end; `changes` adjust the environment (an
  // empty value removes the variable).
  ProgramResult run(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& changes = {}) const;
  // Starts the program in the background; its output goes to `logPath`; `changes` as for run.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments, const std::string& logPath,
                                      const std::map<std::string, std::string>& changes = {}) const;

 private:
  void startBus();

  TemporaryDirectory folder_{"quorrel-session"};
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> xServer_;
  std::unique_ptr<ChildProcess> windowManager_;
  std::unique_ptr<ChildProcess> tray_;
  std::string busAddress_;
  std::string display_;
};

}  // namespace quorrel::test_support
