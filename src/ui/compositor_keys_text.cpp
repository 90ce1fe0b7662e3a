#include "ui/compositor_keys_text.h"

#include <optional>

#include "keys/compositor_key_bindings.h"
#include "services/app_language.h"

namespace quorrel::ui {

namespace {

std::optional<KeyBindingCompositor> knownCompositor(const std::string& name) {
  if (name == "sway") return KeyBindingCompositor::sway;
  if (name == "Hyprland") return KeyBindingCompositor::hyprland;
  return std::nullopt;
}

}  // namespace

std::string compositorKeysText(const std::string& compositor, const AppLanguage& language) {
  const std::optional<KeyBindingCompositor> known = knownCompositor(compositor);
  if (!known) {
    return language.text(
        "Keys are bound in the compositor: give the brightness and volume keys the commands "
        "“quorrel brightness up” and the like in its keyboard shortcuts.",
        "Tasten werden im Compositor zugewiesen: lege in seinen Tastenkürzeln die Befehle "
        "„quorrel brightness up“ usw. auf die Helligkeits- und Lautstärketasten.");
  }
  // The first line stands for the others, which the README lists.
  const std::string line = compositorKeyBindingLines(*known).front();
  return language.text("Keys are bound in ", "Tasten werden zugewiesen in ") + compositor + ", " +
         language.text("for example “", "zum Beispiel „") + line +
         language.text("” (every line: README, “Wayland”).", "“ (alle Zeilen: README, „Wayland“).");
}

std::string desktopShortcutsKeysText(const AppLanguage& language) {
  return language.text(
      "Brightness & volume keys are bound through the desktop's global shortcuts (Shift+Alt: fine steps; "
      "its keyboard settings can change them).",
      "Helligkeits- & Lautstärketasten sind über die globalen Tastenkürzel des Desktops zugewiesen "
      "(Umschalt+Alt: feine Schritte; in seinen Tastatureinstellungen änderbar).");
}

std::optional<std::string> waylandCompositorOf(const std::vector<platform::SessionNotice>& notices) {
  for (const platform::SessionNotice& notice : notices) {
    if (notice.kind == platform::SessionNotice::Kind::throughXWayland) return notice.subject;
  }
  return std::nullopt;
}

}  // namespace quorrel::ui
