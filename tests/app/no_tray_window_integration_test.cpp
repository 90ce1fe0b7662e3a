// The whole program on a tiling compositor without a tray (sway without a bar, the program on
// sway's XWayland): the controls live in a small window of their own size, which sway floats
// instead of tiling it across the output; closing the window hides it and the program goes on,
// and `quorrel popover` shows it again.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/support/private_session.h"
#include "base/json.h"
#include "platform/support/headless_sway.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kWaitSeconds{20.0};
constexpr int kControlsWidth = 362;

// The program's window in sway's tree, if sway shows it.
struct SwayWindow {
  bool floating = false;
  int width = 0;
  int height = 0;
};

std::optional<SwayWindow> findProgramWindow(const json::Value& node, bool floating) {
  const json::Object* fields = node.as<json::Object>();
  if (!fields) return std::nullopt;
  if (const auto properties = fields->find("window_properties"); properties != fields->end()) {
    const json::Object* window = properties->second.as<json::Object>();
    const auto windowClass = window ? window->find("class") : fields->end();
    if (window && windowClass != window->end() && windowClass->second == json::Value("quorrel")) {
      const json::Object& rect = *fields->at("window_rect").as<json::Object>();
      return SwayWindow{floating, int(*rect.at("width").as<double>()), int(*rect.at("height").as<double>())};
    }
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    const auto list = fields->find(children);
    if (list == fields->end() || !list->second.as<json::Array>()) continue;
    for (const json::Value& child : *list->second.as<json::Array>()) {
      if (auto found = findProgramWindow(child, std::string(children) == "floating_nodes")) return found;
    }
  }
  return std::nullopt;
}

TEST(NoTrayWindow, OnATilingCompositorTheControlsFloatAtTheirOwnSizeAndClosingOnlyHidesThem) {
  HeadlessSway sway("output HEADLESS-1 mode 1280x800 position 0 0\nxwayland enable\n", 1);
  const std::string display = sway.startXWayland();
  ASSERT_FALSE(display.empty()) << "XWayland did not start";
  PrivateSession session{display};
  const std::string log = session.folder() + "/quorrel.out";
  auto program = session.start({}, log, {{"WAYLAND_DISPLAY", sway.waylandDisplay()}});
  const auto window = [&] {
    const auto tree = json::parse(sway.swaymsg({"-t", "get_tree"}));
    return tree ? findProgramWindow(*tree, false) : std::nullopt;
  };
  ASSERT_TRUE(waitUntil([&] { return window().has_value(); }, kWaitSeconds)) << readFile(log);
  ASSERT_TRUE(waitUntil([&] { return window() && window()->width == kControlsWidth; }, kWaitSeconds))
      << "the window is " << window()->width << " wide";
  EXPECT_TRUE(window()->floating) << "sway tiled the window";
  EXPECT_LT(window()->height, 800) << "the window fills the output's height";

  sway.swaymsg({"[class=\"quorrel\"]", "kill"});
  ASSERT_TRUE(waitUntil([&] { return !window().has_value(); }, kWaitSeconds)) << "the window did not close";
  EXPECT_TRUE(program->isRunning()) << "closing the window ended the program:\n" << readFile(log);
  const ProgramResult shown = session.run({"popover"});
  EXPECT_EQ(shown.exitStatus, 0) << shown.err;
  EXPECT_TRUE(waitUntil([&] { return window().has_value(); }, kWaitSeconds)) << "the window did not come back";
  EXPECT_TRUE(window() && window()->floating);
}

}  // namespace
}  // namespace quorrel::test_support
