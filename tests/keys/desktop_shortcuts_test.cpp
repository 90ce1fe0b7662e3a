#include "keys/desktop_shortcuts.h"

#include <gtest/gtest.h>

#include <set>

namespace quorrel {
namespace {

using Action = ShortcutAction;

// Every command a key would give has one shortcut, with the key the compositor lines bind and
// the trigger the portal is offered.
TEST(DesktopShortcuts, EachCommandHasOneShortcutWithItsKeyAndTrigger) {
  struct Case {
    const char* id;
    Action action;
    bool fine;
    const char* trigger;
  };
  const Case cases[] = {
      {"brightness-up", Action::brightnessUp, false, "XF86MonBrightnessUp"},
      {"brightness-down", Action::brightnessDown, false, "XF86MonBrightnessDown"},
      {"brightness-up-fine", Action::brightnessUp, true, "SHIFT+ALT+XF86MonBrightnessUp"},
      {"brightness-down-fine", Action::brightnessDown, true, "SHIFT+ALT+XF86MonBrightnessDown"},
      {"volume-up", Action::volumeUp, false, "XF86AudioRaiseVolume"},
      {"volume-down", Action::volumeDown, false, "XF86AudioLowerVolume"},
      {"volume-mute", Action::volumeMute, false, "XF86AudioMute"},
      {"volume-up-fine", Action::volumeUp, true, "SHIFT+ALT+XF86AudioRaiseVolume"},
      {"volume-down-fine", Action::volumeDown, true, "SHIFT+ALT+XF86AudioLowerVolume"},
  };
  ASSERT_EQ(desktopShortcuts().size(), std::size(cases));
  std::set<std::string> descriptions;
  for (const Case& c : cases) {
    const DesktopShortcut* shortcut = findDesktopShortcut(c.id);
    ASSERT_NE(shortcut, nullptr) << c.id;
    EXPECT_EQ(shortcut->action, c.action) << c.id;
    EXPECT_EQ(shortcut->fine, c.fine) << c.id;
    EXPECT_EQ(preferredTrigger(*shortcut), c.trigger) << c.id;
    descriptions.insert(shortcut->englishDescription);
    descriptions.insert(shortcut->germanDescription);
  }
  EXPECT_EQ(descriptions.size(), 2 * std::size(cases)) << "two shortcuts share a description";
  for (const char* unknown : {"", "brightness", "Brightness-Up", "brightness-up "}) {
    EXPECT_EQ(findDesktopShortcut(unknown), nullptr) << '"' << unknown << '"';
  }
}

// The Request object the portal answers on: the caller's unique name without the colon, dots
// turned into underscores, then the token.
TEST(DesktopShortcuts, TheRequestPathComesFromTheUniqueNameAndTheToken) {
  EXPECT_EQ(portalRequestPath(":1.42", "quorrel_1"), "/org/freedesktop/portal/desktop/request/1_42/quorrel_1");
  EXPECT_EQ(portalRequestPath(":1.2.305", "t"), "/org/freedesktop/portal/desktop/request/1_2_305/t");
}

}  // namespace
}  // namespace quorrel
