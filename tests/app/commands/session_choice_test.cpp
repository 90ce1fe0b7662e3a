#include "app/commands/session_choice.h"

#include <gtest/gtest.h>

namespace quorrel::commands {
namespace {

TEST(SessionChoice, RunsThroughX11WhereverAnXServerAnswersAndExplainsWhereNone) {
  struct Case {
    const char* what;
    linux_backend::GraphicalSessionFacts facts;
    bool canStart;
    bool useX11;
    bool throughXWayland;
    const char* message;
  };
  const Case cases[] = {
      {"X11 session", {":0", "", "", true}, true, true, false, ""},
      {"Wayland with XWayland", {":1", "wayland-0", "", true}, true, true, true, ""},
      {"Wayland with XWayland, asked for xcb", {":1", "wayland-0", "xcb", true}, true, true, true, ""},
      {"Wayland only", {"", "wayland-0", "", false}, false, false, false, "offers no X server"},
      {"an X server that does not answer", {":5", "", "", false}, false, false, false, "DISPLAY=:5"},
      {"nothing", {"", "", "", false}, false, false, false, "neither DISPLAY nor WAYLAND_DISPLAY"},
      {"offscreen on purpose", {"", "", "offscreen", false}, true, false, false, ""},
  };
  for (const Case& c : cases) {
    const SessionChoice choice = chooseSession(c.facts, false);
    EXPECT_EQ(choice.canStart, c.canStart) << c.what;
    EXPECT_EQ(choice.useX11Platform, c.useX11) << c.what;
    EXPECT_EQ(choice.throughXWayland, c.throughXWayland) << c.what;
    EXPECT_NE(choice.message.find(c.message), std::string::npos) << c.what << ": " << choice.message;
    EXPECT_EQ(choice.message.empty(), c.canStart) << c.what;
  }
}

TEST(SessionChoice, WithoutADesktopTheHintFitsWhereTheProgramRunsFrom) {
  const linux_backend::GraphicalSessionFacts nothing{"", "", "", false};
  const std::string fromSource = chooseSession(nothing, false).message;
  const std::string installed = chooseSession(nothing, true).message;
  EXPECT_NE(fromSource.find("scripts/try-headless.sh from the source folder"), std::string::npos) << fromSource;
  EXPECT_EQ(installed.find("source folder"), std::string::npos) << installed;
  EXPECT_NE(installed.find("xvfb-run -a quorrel --simulate"), std::string::npos) << installed;
}

}  // namespace
}  // namespace quorrel::commands
