// The tray icon as a StatusNotifierItem, as panels of Wayland sessions (waybar, KDE's panel)
// host them: with a watcher and a host on the session bus and no X tray, the icon registers
// with the watcher, and its activation and context menu reach the program, and the backend
// counts the host as a tray; a watcher without a host is no tray, and the controls open in the
// ordinary window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "app/support/private_session.h"
#include "platform/linux/system/status_notifier_host.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kWaitSeconds{20.0};
constexpr int kPopoverWidth = 362;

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
  void callItem(const std::string& method) const {
    const auto [name, path] = registeredItem();
    session.shell("dbus-send --session --print-reply --dest=" + name + " " + path + " org.kde.StatusNotifierItem." +
                  method + " int32:10 int32:10");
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
