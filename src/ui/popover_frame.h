#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/session_notice.h"
#include "platform/system.h"

namespace quorrel {
class AppLanguage;
}

namespace quorrel::ui {

// The badge beside the title; a fixed text, not the installed version.
inline constexpr const char* kVersionBadge = "v1.0";
inline constexpr const char* kProductName = "Quorrel";

// What the frame shows of the update manager.
struct UpdateFacts {
  bool isUpdateAvailable = false;
  std::string latestVersion;
  std::optional<std::string> notice;
  bool isChecking = false;
  // Why the last installation fell back to the download page.
  std::optional<std::string> installFailure;
};

struct Header {
  std::string title;
  std::string versionBadge;
  std::string makerCredit;
  // "EN" or "DE": the current language.
  std::string languageCode;
  std::string languageTooltip;
};

struct UpdateBanner {
  std::string title;
  std::string subtitle;
  std::string button;
  // The subtitle tells of a failed installation (shown in red).
  bool isFailure = false;
};

// What the frame shows of the keyboard keys.
struct KeyboardFacts {
  bool hasAccessibilityPermission = false;
  // The keys another program holds (auxiliary key codes).
  std::vector<std::uint32_t> heldElsewhere;
};

// The amber card that asks for the accessibility permission, or names the keys another program
// holds and how to free them.
struct PermissionCard {
  std::string title;
  std::string explanation;
  std::string button;
};

struct Footer {
  // Present exactly while the update manager holds a notice (an empty one included).
  std::optional<std::string> notice;
  std::string resetButton;
  std::string updatesButton;
  bool updatesEnabled = true;
  std::string quitButton;
};

// The popover's fixed frame: header, the session's notices under it (usually none), the
// optional cards at the top of the body, footer.
struct PopoverFrame {
  Header header;
  std::vector<std::string> sessionNotices;
  std::optional<UpdateBanner> updateBanner;
  // Present while the permission is missing or another program holds a key.
  std::optional<PermissionCard> permissionCard;
  Footer footer;
};

PopoverFrame makePopoverFrame(const AppLanguage& language, const platform::DesktopConventions& conventions,
                              const UpdateFacts& update, const KeyboardFacts& keys,
                              const std::vector<platform::SessionNotice>& sessionNotices);

}  // namespace quorrel::ui
