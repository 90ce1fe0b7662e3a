#include "keys/desktop_shortcuts.h"

#include <algorithm>
#include <iterator>

namespace quorrel {

namespace {

using Action = ShortcutAction;

constexpr const char* kFineModifiers = "SHIFT+ALT+";
constexpr const char* kRequestPathPrefix = "/org/freedesktop/portal/desktop/request/";

constexpr DesktopShortcut kShortcuts[] = {
    {"brightness-up", Action::brightnessUp, false, "Brightness up", "Helligkeit erhöhen", "XF86MonBrightnessUp"},
    {"brightness-down", Action::brightnessDown, false, "Brightness down", "Helligkeit verringern",
     "XF86MonBrightnessDown"},
    {"brightness-up-fine", Action::brightnessUp, true, "Brightness up, fine step", "Helligkeit erhöhen, feiner Schritt",
     "XF86MonBrightnessUp"},
    {"brightness-down-fine", Action::brightnessDown, true, "Brightness down, fine step",
     "Helligkeit verringern, feiner Schritt", "XF86MonBrightnessDown"},
    {"volume-up", Action::volumeUp, false, "Volume up", "Lautstärke erhöhen", "XF86AudioRaiseVolume"},
    {"volume-down", Action::volumeDown, false, "Volume down", "Lautstärke verringern", "XF86AudioLowerVolume"},
    {"volume-mute", Action::volumeMute, false, "Mute", "Stummschalten", "XF86AudioMute"},
    {"volume-up-fine", Action::volumeUp, true, "Volume up, fine step", "Lautstärke erhöhen, feiner Schritt",
     "XF86AudioRaiseVolume"},
    {"volume-down-fine", Action::volumeDown, true, "Volume down, fine step", "Lautstärke verringern, feiner Schritt",
     "XF86AudioLowerVolume"},
};

}  // namespace

std::span<const DesktopShortcut> desktopShortcuts() { return kShortcuts; }

const DesktopShortcut* findDesktopShortcut(const std::string& id) {
  const auto found =
      std::find_if(std::begin(kShortcuts), std::end(kShortcuts), [&](const DesktopShortcut& s) { return id == s.id; });
  return found == std::end(kShortcuts) ? nullptr : &*found;
}

std::string preferredTrigger(const DesktopShortcut& shortcut) {
  return std::string(shortcut.fine ? kFineModifiers : "") + shortcut.keysym;
}

std::string portalRequestPath(const std::string& uniqueName, const std::string& handleToken) {
  std::string sender = uniqueName;
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  return kRequestPathPrefix + sender + "/" + handleToken;
}

}  // namespace quorrel
