#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/session_notice.h"

namespace quorrel {
class AppLanguage;
}

namespace quorrel::ui {

// The keyboard row's words in a Wayland session, where the keys are bound in the compositor:
// for sway and Hyprland (`compositor` as the session names it) one of their configuration
// lines, else how to bind the keys in any compositor's shortcuts. In the interface language.
std::string compositorKeysText(const std::string& compositor, const AppLanguage& language);

// The keyboard row's words in a Wayland session whose desktop bound the keys as its global
// shortcuts. In the interface language.
std::string desktopShortcutsKeysText(const AppLanguage& language);

// The compositor of the Wayland session the notices tell of (empty when they do not name it);
// nullopt outside a Wayland session.
std::optional<std::string> waylandCompositorOf(const std::vector<platform::SessionNotice>& notices);

}  // namespace quorrel::ui
