#pragma once

#include <span>
#include <string>

namespace quorrel {

// What a desktop-wide shortcut does: one of the brightness and volume commands.
enum class ShortcutAction { brightnessUp, brightnessDown, volumeUp, volumeDown, volumeMute };

// One shortcut Quorrel asks the desktop's global-shortcuts portal for.
struct DesktopShortcut {
  // The shortcut's id towards the portal, as the desktop's shortcut settings keep it.
  const char* id;
  ShortcutAction action;
  // The small step, as Shift+Alt with the key gives it.
  bool fine;
  const char* englishDescription;
  const char* germanDescription;
  // The key's name (an XKB keysym).
  const char* keysym;
};

// The nine shortcuts: brightness up and down, their fine steps, volume up, down and mute, and
// the volume's fine steps.
std::span<const DesktopShortcut> desktopShortcuts();

// The shortcut with this id; nullptr for an id Quorrel never asked for.
const DesktopShortcut* findDesktopShortcut(const std::string& id);

// The trigger the portal is offered for the shortcut, written as the freedesktop shortcuts
// format writes one: modifiers in capitals joined to the keysym with "+"
// ("SHIFT+ALT+XF86MonBrightnessUp").
std::string preferredTrigger(const DesktopShortcut& shortcut);

// The object path of the portal's Request for a call made with `handleToken` by the bus
// connection `uniqueName` (":1.42"): the unique name without its colon and with "_" for ".",
// under /org/freedesktop/portal/desktop/request/.
std::string portalRequestPath(const std::string& uniqueName, const std::string& handleToken);

}  // namespace quorrel
