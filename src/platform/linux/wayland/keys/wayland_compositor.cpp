#include "platform/linux/wayland/keys/wayland_compositor.h"

#include <cstdlib>

namespace quorrel::linux_backend {

namespace {

struct CompositorMark {
  const char* variable;
  const char* name;
};
constexpr CompositorMark kMarks[] = {
    {"SWAYSOCK", "sway"},
    {"HYPRLAND_INSTANCE_SIGNATURE", "Hyprland"},
};

}  // namespace

std::string waylandCompositorName(const std::function<std::optional<std::string>(const char*)>& variable) {
  for (const CompositorMark& mark : kMarks) {
    const std::optional<std::string> value = variable(mark.variable);
    if (value && !value->empty()) return mark.name;
  }
  // A colon-separated list, most specific first ("sway", "Hyprland", "KDE", "GNOME").
  const std::string desktops = variable("XDG_CURRENT_DESKTOP").value_or("");
  return desktops.substr(0, desktops.find(':'));
}

std::string waylandCompositorName() {
  return waylandCompositorName([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace quorrel::linux_backend
