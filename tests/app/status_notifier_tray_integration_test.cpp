// The tray icon as a StatusNotifierItem, as panels of Wayland sessions (waybar, KDE's panel)
// host them: with a watcher and a host on the session bus and no X tray, the icon registers
// with the watcher, and its activation and context menu reach the program, and the backend
// counts the host as a tray; a watcher without a host is no tray, and the controls open in the
// ordinary window. Under a window manager that keeps the focus from windows nobody asked for, a
// popover opened through the item still takes the keys from the window that had them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "app/support/private_session.h"
#include "platform/linux/system/status_notifier_host.h"

// Last: its macros (None, Bool) would clash with names of the headers above.
#include <X11/Xlib.h>

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kWaitSeconds{20.0};
constexpr int kPopoverWidth = 362;

// The startup-notification messages sent to the root window of a display, as a window manager
// receives them, in their order.
class StartupMessages {
 public:
  explicit StartupMessages(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) return;
    begin_ = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
    more_ = XInternAtom(display_, "_NET_STARTUP_INFO", False);
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    XSync(display_, False);
  }
  ~StartupMessages() {
    if (display_) XCloseDisplay(display_);
  }
  bool isOpen() const { return display_ != nullptr; }
  // The whole messages received so far.
  const std::vector<std::string>& received() {
    while (display_ && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != ClientMessage || event.xclient.format != 8) continue;
      if (event.xclient.message_type == begin_) partial_.clear();
      if (event.xclient.message_type != begin_ && event.xclient.message_type != more_) continue;
      for (const char byte : event.xclient.data.b) {
        if (byte == '\0') {
          messages_.push_back(partial_);
          partial_.clear();
          break;
        }
        partial_ += byte;
      }
    }
    return messages_;
  }

 private:
  Display* display_;
  Atom begin_ = None, more_ = None;
  std::string partial_;
  std::vector<std::string> messages_;
};

class StatusNotifierTrayTest : public ::testing::Test {
 protected:
  void startWatcher(const std::string& host) {
    watcher = std::make_unique<ChildProcess>(ChildProcess::Options{
        {"/usr/bin/python3", QUORREL_FAKE_WATCHER_SCRIPT, host}, session.environment(), -1, 3, watcherLog()});
    ASSERT_TRUE(waitUntil([&] { return readFile(watcherLog()).find("ready") != std::string::npos; }, kWaitSeconds))
        << readFile(watcherLog());
  }
  void startProgram() { program = session.start({"--simulate"}, programLog()); }
  std::string watcherLog() const { return session.folder() + "/watcher.out"; }
  std::string programLog() const { return session.folder() + "/quorrel.out"; }
  bool popoverShown() const {
    for (const ScreenWindow& window : session.programWindows()) {
      if (window.width == kPopoverWidth) return true;
    }
    return false;
  }
  // The bus name and object path of the item that registered; empty before.
  // The popover's X window; empty while it is not shown.
  std::string popoverWindow() const {
    std::istringstream ids(session.shell("xdotool search --onlyvisible --class quorrel"));
    for (std::string id; std::getline(ids, id);) {
      const std::string geometry = session.shell("xdotool getwindowgeometry --shell " + id);
      if (geometry.find("WIDTH=" + std::to_string(kPopoverWidth) + "\n") != std::string::npos) return id;
    }
    return "";
  }
  std::string focusedWindow() const {
    std::string id = session.shell("xdotool getwindowfocus");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
  }
  std::pair<std::string, std::string> registeredItem() const {
    std::istringstream lines(readFile(watcherLog()));
    for (std::string word; lines >> word;) {
      if (word != "registered") continue;
      std::pair<std::string, std::string> item;
      lines >> item.first >> item.second;
      return item;
    }
    return {};
  }
  void callItem(const std::string& method, const std::string& arguments = "int32:10 int32:10") const {
    const auto [name, path] = registeredItem();
    session.shell("dbus-send --session --print-reply --dest=" + name + " " + path + " org.kde.StatusNotifierItem." +
                  method + " " + arguments);
  }

  PrivateSession session;
  std::unique_ptr<ChildProcess> watcher;
  std::unique_ptr<ChildProcess> program;
};

TEST_F(StatusNotifierTrayTest, TheIconRegistersAndItsActivationAndMenuReachTheProgram) {
  startWatcher("host");
  startProgram();
  ASSERT_TRUE(waitUntil([&] { return !registeredItem().first.empty(); }, kWaitSeconds))
      << "no item registered\n" << readFile(programLog());
  EXPECT_EQ(readFile(programLog()).find("no system tray"), std::string::npos) << readFile(programLog());
  // The popover opens by itself after launch; activating the item closes it and opens it again.
  ASSERT_TRUE(waitUntil([&] { return popoverShown(); }, kWaitSeconds)) << readFile(programLog());
  callItem("Activate");
  EXPECT_TRUE(waitUntil([&] { return !popoverShown(); }, kWaitSeconds)) << "the activation did not reach the program";
  callItem("Activate");
  EXPECT_TRUE(waitUntil([&] { return popoverShown(); }, kWaitSeconds)) << "the second activation did not";
  // The context menu closes the popover and shows the menu: the popover window gives way to the
  // menu window.
  const std::size_t windowsBefore = session.programWindows().size();
  callItem("ContextMenu");
  EXPECT_TRUE(waitUntil([&] { return !popoverShown() && session.programWindows().size() >= windowsBefore; },
                        kWaitSeconds))
      << "the context menu did not reach the program";
}

// The user works in another program, clicks the item in the panel (which calls Activate, with no
// input time of the click), and types: Escape closes the popover, Ctrl+Q quits, without a click
// into the popover first. The window manager keeps the focus from a window that asks for it
// with an input time older than the user's typing in the other program.
TEST_F(StatusNotifierTrayTest, APopoverOpenedFromTheItemTakesTheKeysFromTheProgramTheUserTypedIn) {
  session.startWindowManager(PrivateSession::WindowManager::metacity);
  startWatcher("host");
  startProgram();
  ASSERT_TRUE(waitUntil([&] { return !registeredItem().first.empty() && popoverShown(); }, kWaitSeconds))
      << readFile(programLog());
  const std::string editorLog = session.folder() + "/editor.out";
  ChildProcess editor({{"/usr/bin/python3", QUORREL_TEXT_EDITOR_SCRIPT, "Notes"}, session.environment(), -1, 3,
                       editorLog});
  std::string editorWindow;
  ASSERT_TRUE(waitUntil([&] {
    editorWindow = session.shell("xdotool search --onlyvisible --name '^Notes$'");
    return !editorWindow.empty();
  }, kWaitSeconds)) << readFile(editorLog);
  editorWindow.erase(editorWindow.find('\n'));
  // Right of the popover, which opens under the pointer at the top of the screen.
  session.shell("xdotool windowmove " + editorWindow + " 900 480");
  // A click into the editor gives it the keys and closes the popover; the user types there.
  ASSERT_TRUE(waitUntil([&] { return session.shell("xdotool getwindowgeometry " + editorWindow)
                                         .find("Position: 9") != std::string::npos; }, kWaitSeconds));
  session.shell("xdotool mousemove --window " + editorWindow + " 40 40 click 1");
  ASSERT_TRUE(waitUntil([&] { return focusedWindow() == editorWindow && !popoverShown(); }, kWaitSeconds))
      << "focus " << focusedWindow() << ", the editor's " << editorWindow;
  session.shell("xdotool type --delay 20 notes");
  ASSERT_TRUE(waitUntil([&] { return readFile(editorLog).find("text notes") != std::string::npos; }, kWaitSeconds))
      << readFile(editorLog);

  for (const std::string keys : {"Escape", "ctrl+q"}) {
    callItem("Activate");
    std::string popover;
    ASSERT_TRUE(waitUntil([&] { return !(popover = popoverWindow()).empty(); }, kWaitSeconds)) << readFile(programLog());
    ASSERT_TRUE(waitUntil([&] { return focusedWindow() == popover; }, kWaitSeconds))
        << "the popover opened without the keys (focus " << focusedWindow() << ", the popover " << popover
        << ") before " << keys;
    session.shell("xdotool key " + keys);
    if (keys == "Escape") {
      EXPECT_TRUE(waitUntil([&] { return !popoverShown(); }, kWaitSeconds)) << "Escape left the popover open";
    }
  }
  EXPECT_TRUE(waitUntil([&] { return !program->isRunning(); }, kWaitSeconds)) << "Ctrl+Q did not quit";
  EXPECT_EQ(program->exitStatus(), 0);
}

// A panel that hands over a token of the click before Activate (KDE's and GNOME's do): the
// popover names it as its startup id and ends the token's startup sequence, so that a window
// manager or an XWayland compositor that issued the token knows the window the click asked for.
// Each token serves once; one that no compositor makes is not passed on.
TEST_F(StatusNotifierTrayTest, ATokenOfTheClickNamesThePopoverToTheWindowManagerOnce) {
  startWatcher("host");
  startProgram();
  ASSERT_TRUE(waitUntil([&] { return !registeredItem().first.empty() && popoverShown(); }, kWaitSeconds))
      << readFile(programLog());
  StartupMessages messages(session.displayName());
  ASSERT_TRUE(messages.isOpen());
  const auto reopenWith = [&](const std::string& token) {
    callItem("Activate");
    EXPECT_TRUE(waitUntil([&] { return !popoverShown(); }, kWaitSeconds));
    if (!token.empty()) callItem("ProvideXdgActivationToken", "string:'" + token + "'");
    callItem("Activate");
    EXPECT_TRUE(waitUntil([&] { return popoverShown(); }, kWaitSeconds));
  };
  // GNOME's panel makes tokens of the kind X11 startup notification uses.
  const std::string first = "gnome-shell-4711-host-quorrel-0_TIME123456";
  reopenWith("a token\twith a tab");
  reopenWith(first);
  ASSERT_TRUE(waitUntil([&] { return !messages.received().empty(); }, kWaitSeconds)) << readFile(programLog());
  EXPECT_EQ(messages.received(), std::vector<std::string>{"remove: ID=" + first});
  EXPECT_NE(session.shell("xprop -id " + popoverWindow() + " _NET_STARTUP_ID").find('"' + first + '"'),
            std::string::npos);
  // Shown again without a token, then with another, which the message quotes: the first is not
  // sent again.
  reopenWith("");
  reopenWith("a \"quoted\" token");
  ASSERT_TRUE(waitUntil([&] { return messages.received().size() >= 2; }, kWaitSeconds));
  EXPECT_EQ(messages.received(),
            (std::vector<std::string>{"remove: ID=" + first, "remove: ID=\"a \\\"quoted\\\" token\""}));
}

TEST_F(StatusNotifierTrayTest, AWatcherWithoutAHostIsNoTrayAndTheControlsOpenInTheOrdinaryWindow) {
  startWatcher("no-host");
  startProgram();
  ASSERT_TRUE(waitUntil([&] { return popoverShown(); }, kWaitSeconds)) << readFile(programLog());
  EXPECT_NE(readFile(programLog()).find("no system tray"), std::string::npos) << readFile(programLog());
  EXPECT_NE(session.shell("xdotool search --onlyvisible --name '^Quorrel$'"), "");
}

TEST_F(StatusNotifierTrayTest, TheBackendCountsAWatcherAsATrayOnlyWithAHost) {
  const std::string address = session.environment().at("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1), 0);
  EXPECT_FALSE(linux_backend::hasStatusNotifierHost()) << "no watcher on the bus";
  startWatcher("no-host");
  EXPECT_FALSE(linux_backend::hasStatusNotifierHost()) << "a watcher without a host";
  watcher->stop();
  ASSERT_TRUE(waitUntil([&] { return session.shell("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                                                   "/ org.freedesktop.DBus.NameHasOwner "
                                                   "string:org.kde.StatusNotifierWatcher")
                                         .find("boolean false") != std::string::npos; },
                        kWaitSeconds));
  std::remove(watcherLog().c_str());
  startWatcher("host");
  EXPECT_TRUE(linux_backend::hasStatusNotifierHost()) << "a watcher with a host";
}

// The watch the popover's notices read answers at once and follows a watcher that comes and
// goes, without anybody asking again.
TEST_F(StatusNotifierTrayTest, TheHostWatchFollowsAWatcherThatComesAndGoes) {
  const std::string address = session.environment().at("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1), 0);
  linux_backend::StatusNotifierHostWatch watch;
  EXPECT_FALSE(watch.hasHost()) << "no watcher on the bus";
  startWatcher("host");
  EXPECT_TRUE(waitUntil([&] { return watch.hasHost(); }, kWaitSeconds)) << "the watcher with a host came";
  watcher->stop();
  EXPECT_TRUE(waitUntil([&] { return !watch.hasHost(); }, kWaitSeconds)) << "the watcher went";
  std::remove(watcherLog().c_str());
  startWatcher("no-host");
  linux_backend::StatusNotifierHostWatch second;
  EXPECT_FALSE(second.hasHost()) << "a watcher without a host";
}

}  // namespace
}  // namespace quorrel::test_support
