#include "ui/settings_rows.h"

#include "display/display_controller.h"
#include "services/app_language.h"
#include "services/launch_at_login_manager.h"
#include "ui/compositor_keys_text.h"

namespace quorrel::ui {

namespace {
constexpr std::size_t kDisplaysToSynchronise = 2;
}  // namespace

SettingsRows makeSettingsRows(const DisplayController& displays,
                              const LaunchAtLoginManager& launchAtLogin,
                              bool hasAccessibilityPermission, const AppLanguage& language,
                              const platform::DesktopConventions& conventions,
                              const std::optional<std::string>& waylandCompositor, bool boundByDesktop) {
  SettingsRows rows;
  // Synchronising takes two displays.
  rows.syncAllDisplays = {language.text("Sync all displays together", "Alle Displays synchron regeln"),
                          displays.syncAllDisplays(), displays.displays().size() >= kDisplaysToSynchronise};
  rows.allowUltraDim = {
      language.text("Allow night dimming down to 5%", "Nacht-Dimmen bis 5 % erlauben"),
      displays.allowUltraDim()};
  rows.launchAtLogin = {language.text("Launch at login", "Beim Anmelden automatisch starten"),
                        launchAtLogin.isEnabled()};
  // In a Wayland session the keys are bound in the compositor, whatever the X server allowed.
  if (waylandCompositor) {
    rows.keysActiveLine = boundByDesktop ? desktopShortcutsKeysText(language)
                                         : compositorKeysText(*waylandCompositor, language);
    return rows;
  }
  if (!hasAccessibilityPermission) return rows;
  if (conventions.keyboard == platform::DesktopConventions::Keyboard::pc) {
    rows.keysActiveLine = language.text("Brightness & volume keys active (Alt+Shift: fine steps)",
                                        "Helligkeits- & Lautstärketasten aktiv (Alt+Umschalt: feine Schritte)");
  } else {
    rows.keysActiveLine = language.text("Apple keyboard keys active (Brightness & Volume)",
                                        "Apple-Tastaturtasten aktiv (Helligkeit & Lautstärke)");
  }
  return rows;
}

}  // namespace quorrel::ui
