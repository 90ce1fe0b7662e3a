#include "platform/linux/wayland/keys/wayland_compositor.h"

#include <gtest/gtest.h>

#include <map>

namespace quorrel::linux_backend {
namespace {

TEST(WaylandCompositorName, TheCompositorsOwnVariablesWinOverTheDesktopList) {
  struct Case {
    std::map<std::string, std::string> environment;
    const char* expected;
  };
  const Case cases[] = {
      {{{"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, "sway"},
      {{{"HYPRLAND_INSTANCE_SIGNATURE", "abc_123"}}, "Hyprland"},
      {{{"SWAYSOCK", ""}, {"XDG_CURRENT_DESKTOP", "KDE"}}, "KDE"},
      {{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, "ubuntu"},
      {{{"XDG_CURRENT_DESKTOP", ""}}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    const std::string name = waylandCompositorName([&](const char* variable) -> std::optional<std::string> {
      const auto it = c.environment.find(variable);
      if (it == c.environment.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(name, c.expected);
  }
}

}  // namespace
}  // namespace quorrel::linux_backend
