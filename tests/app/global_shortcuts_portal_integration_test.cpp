// The whole program in a Wayland session (a small test compositor next to a private X server,
// which stands in for XWayland) with a desktop portal on the session bus: where the portal
// offers global shortcuts, the program binds its nine with their preferred keys, and an
// activation runs the command of the same name; where it does not, nothing is bound.
#include <gtest/gtest.h>

#include <sstream>

#include "app/support/private_session.h"
#include "base/json.h"
#include "platform/support/test_wayland_compositor.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kStartSeconds{20.0};
constexpr std::uint32_t kGammaSize = 256;

class GlobalShortcutsPortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    compositor.addOutput({"QTEST-1", "Test monitor", 1920, 1080, 0, 0, 1, kGammaSize});
  }
  std::string record() const { return session.folder() + "/shortcuts.jsonl"; }
  std::string programLog() const { return session.folder() + "/quorrel.out"; }
  void startPortal(bool offersShortcuts) {
    const std::string log = session.folder() + "/portal.out";
    std::vector<std::string> argv{"/usr/bin/python3", QUORREL_FAKE_PORTAL_SCRIPT, record()};
    if (!offersShortcuts) argv.push_back("--no-shortcuts");
    portal = std::make_unique<ChildProcess>(ChildProcess::Options{argv, session.environment(), -1, 3, log});
    ASSERT_TRUE(waitUntil([&] { return readFile(log).find("ready") != std::string::npos; }, kStartSeconds))
        << readFile(log);
  }
  void startProgram() {
    program = session.start({}, programLog(),
                            {{"WAYLAND_DISPLAY", compositor.socketPath()}, {"XDG_CURRENT_DESKTOP", "sway"}});
    ASSERT_TRUE(waitUntil([&] { return session.run({"status"}).out.find("(Smooth Gamma)") != std::string::npos; },
                          kStartSeconds))
        << readFile(programLog());
  }
  bool logHas(const std::string& line) const { return readFile(programLog()).find(line) != std::string::npos; }
  // The shortcuts the portal was asked to bind, one JSON object each.
  std::vector<json::Object> boundShortcuts() const {
    std::vector<json::Object> shortcuts;
    std::istringstream lines(readFile(record()));
    for (std::string line; std::getline(lines, line);) {
      const auto document = json::parse(line);
      if (document && document->as<json::Object>()) shortcuts.push_back(*document->as<json::Object>());
    }
    return shortcuts;
  }
  static std::string text(const json::Object& object, const std::string& key) {
    const auto it = object.find(key);
    return it != object.end() && it->second.as<std::string>() ? *it->second.as<std::string>() : "";
  }
  void activate(const std::string& id) const {
    session.shell("dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop "
                  "/org/freedesktop/portal/desktop org.quorrel.test.FakePortal.Activate string:" + id);
  }

  TestWaylandCompositor compositor;
  PrivateSession session;
  std::unique_ptr<ChildProcess> portal;
  std::unique_ptr<ChildProcess> program;
};

TEST_F(GlobalShortcutsPortalTest, ThePortalBindsTheNineShortcutsAndAnActivationStepsAsTheCommandDoes) {
  startPortal(true);
  startProgram();
  ASSERT_TRUE(waitUntil([&] { return logHas("Keys: bound through the desktop's global shortcuts"); }, kStartSeconds))
      << readFile(programLog());
  const std::map<std::string, std::string> expected{
      {"brightness-up", "XF86MonBrightnessUp"},
      {"brightness-down", "XF86MonBrightnessDown"},
      {"brightness-up-fine", "SHIFT+ALT+XF86MonBrightnessUp"},
      {"brightness-down-fine", "SHIFT+ALT+XF86MonBrightnessDown"},
      {"volume-up", "XF86AudioRaiseVolume"},
      {"volume-down", "XF86AudioLowerVolume"},
      {"volume-mute", "XF86AudioMute"},
      {"volume-up-fine", "SHIFT+ALT+XF86AudioRaiseVolume"},
      {"volume-down-fine", "SHIFT+ALT+XF86AudioLowerVolume"},
  };
  std::map<std::string, std::string> triggers;
  for (const json::Object& shortcut : boundShortcuts()) {
    EXPECT_FALSE(text(shortcut, "description").empty()) << text(shortcut, "id");
    triggers[text(shortcut, "id")] = text(shortcut, "preferred_trigger");
  }
  EXPECT_EQ(triggers, expected);
  EXPECT_EQ(boundShortcuts().size(), expected.size()) << "bound more than once";

  // A shortcut Quorrel never asked for does nothing; the one after it steps once.
  activate("brightness-sideways");
  activate("brightness-down");
  EXPECT_TRUE(waitUntil([&] { return session.run({"status"}).out.find(": 94% (Smooth Gamma)") != std::string::npos; },
                        kStartSeconds))
      << session.run({"status"}).out << readFile(programLog());
  activate("brightness-down-fine");
  EXPECT_TRUE(waitUntil([&] { return session.run({"status"}).out.find(": 92% (Smooth Gamma)") != std::string::npos; },
                        kStartSeconds))
      << session.run({"status"}).out << readFile(programLog());
}

// Without the interface, and without any portal, nothing is bound and the keys stay with the
// compositor's configuration.
TEST_F(GlobalShortcutsPortalTest, APortalWithoutGlobalShortcutsBindsNothing) {
  startPortal(false);
  startProgram();
  EXPECT_TRUE(waitUntil([&] { return logHas("Keys: the desktop portal offers no global shortcuts"); }, kStartSeconds))
      << readFile(programLog());
  EXPECT_FALSE(logHas("Keys: bound through")) << readFile(programLog());
  EXPECT_TRUE(boundShortcuts().empty());
}

TEST_F(GlobalShortcutsPortalTest, WithoutAPortalNothingIsBound) {
  startProgram();
  EXPECT_TRUE(waitUntil([&] { return logHas("Keys: the desktop portal offers no global shortcuts"); }, kStartSeconds))
      << readFile(programLog());
  EXPECT_FALSE(logHas("Keys: bound through")) << readFile(programLog());
}

}  // namespace
}  // namespace quorrel::test_support
