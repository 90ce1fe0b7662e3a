#include "keys/compositor_key_bindings.h"

namespace quorrel {

namespace {

struct BoundKey {
  const char* keysym;
  const char* command;
  // Shift+Alt with the key takes the fine step.
  bool hasFineStep;
};

constexpr BoundKey kBoundKeys[] = {
    {"XF86MonBrightnessUp", "quorrel brightness up", true},
    {"XF86MonBrightnessDown", "quorrel brightness down", true},
    {"XF86AudioRaiseVolume", "quorrel volume up", true},
    {"XF86AudioLowerVolume", "quorrel volume down", true},
    {"XF86AudioMute", "quorrel volume mute", false},
};
constexpr const char* kFineOption = " --fine";

// sway: works on the lock screen too; Mod1 is Alt.
std::string swayLine(const BoundKey& key, bool fine) {
  return std::string("bindsym --locked ") + (fine ? "Shift+Mod1+" : "") + key.keysym + " exec " + key.command +
         (fine ? kFineOption : "");
}

// Hyprland: `e` repeats while the key is held, `l` works on the lock screen; mute does not repeat.
std::string hyprlandLine(const BoundKey& key, bool fine) {
  return std::string(key.hasFineStep ? "bindel" : "bindl") + " = " + (fine ? "SHIFT ALT" : "") + ", " + key.keysym +
         ", exec, " + key.command + (fine ? kFineOption : "");
}

}  // namespace

std::vector<std::string> compositorKeyBindingLines(KeyBindingCompositor compositor) {
  const auto line = compositor == KeyBindingCompositor::sway ? swayLine : hyprlandLine;
  std::vector<std::string> lines;
  // The plain keys of a pair, then their fine steps, as a configuration file lists them.
  for (std::size_t pair = 0; pair < 2; ++pair) {
    const BoundKey& up = kBoundKeys[2 * pair];
    const BoundKey& down = kBoundKeys[2 * pair + 1];
    for (const bool fine : {false, true}) {
      lines.push_back(line(up, fine));
      lines.push_back(line(down, fine));
    }
  }
  lines.push_back(line(kBoundKeys[4], false));
  return lines;
}

}  // namespace quorrel
