#pragma once

#include <optional>
#include <string>

#include "platform/system.h"

namespace quorrel {
class AppLanguage;
class DisplayController;
class LaunchAtLoginManager;
}  // namespace quorrel

namespace quorrel::ui {

struct SwitchRow {
  std::string label;
  bool isOn = false;
  // Hidden where it can change nothing.
  bool isShown = true;
  bool operator==(const SwitchRow&) const = default;
};

// The settings card: three switches, then the keys-active line while the keyboard keys may be
// taken.
struct SettingsRows {
  SwitchRow syncAllDisplays;
  SwitchRow allowUltraDim;
  SwitchRow launchAtLogin;
  // Present exactly while the accessibility permission is granted; in a Wayland session, where
  // the keys are bound in the compositor, it says so instead.
  std::optional<std::string> keysActiveLine;
};

// `waylandCompositor`: the compositor of a Wayland session (an empty name when unknown);
// nullopt outside one. `boundByDesktop`: the desktop's global shortcuts carry the keys there.
SettingsRows makeSettingsRows(const DisplayController& displays,
                              const LaunchAtLoginManager& launchAtLogin,
                              bool hasAccessibilityPermission, const AppLanguage& language,
                              const platform::DesktopConventions& conventions,
                              const std::optional<std::string>& waylandCompositor, bool boundByDesktop);

}  // namespace quorrel::ui
