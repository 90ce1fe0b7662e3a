#pragma once

#include <string>
#include <vector>

namespace quorrel {

// The Wayland compositors whose configuration lines Quorrel can show for its keys.
enum class KeyBindingCompositor { sway, hyprland };

// The configuration lines that bind the brightness and volume keys, and Shift+Alt with them for
// the fine steps, to Quorrel's commands: up and down of brightness, then of volume, then mute.
std::vector<std::string> compositorKeyBindingLines(KeyBindingCompositor compositor);

}  // namespace quorrel
