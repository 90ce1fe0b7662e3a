#include "platform/linux/display/software_dimming.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorrel::linux_backend {
namespace {

using Kind = platform::SessionNotice::Kind;
using Notice = std::optional<platform::SessionNotice>;

TEST(SoftwareDimming, ThePathFollowsTheSessionAndTheGammaGlobalAndTheNoticeNamesTheDesktop) {
  struct Case {
    const char* label;
    SoftwareDimmingFacts facts;
    SoftwareDimming path;
    Notice notice;
  };
  const Case cases[] = {
      {"X11 session", {false, false, false, "XFCE", "xfce"}, SoftwareDimming::randrGamma, std::nullopt},
      // A GNOME X11 session dims through RandR like any other.
      {"GNOME on X11", {false, false, false, "ubuntu:GNOME", "ubuntu"}, SoftwareDimming::randrGamma, std::nullopt},
      // A Wayland session whose compositor could not be reached: XWayland's RandR.
      {"compositor unreachable", {true, false, false, "sway", ""}, SoftwareDimming::randrGamma,
       Notice{{Kind::softwareDimmingThroughXWayland, ""}}},
      {"sway", {true, true, true, "sway", "sway"}, SoftwareDimming::waylandGammaControl, std::nullopt},
      {"Hyprland", {true, true, true, "Hyprland", ""}, SoftwareDimming::waylandGammaControl, std::nullopt},
      {"GNOME on Wayland", {true, true, false, "ubuntu:GNOME", "ubuntu"}, SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimming, "GNOME"}}},
      {"GNOME Classic", {true, true, false, "GNOME-Classic:GNOME", "gnome-classic"}, SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimming, "GNOME"}}},
      {"KDE Plasma", {true, true, false, "KDE", "plasmawayland"}, SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimming, "KDE Plasma"}}},
      // Only the session's desktop name tells it.
      {"KDE by session name", {true, true, false, "", "plasma"}, SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimming, "KDE Plasma"}}},
      {"Weston", {true, true, false, "weston", ""}, SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimming, ""}}},
      {"no names", {true, true, false, "", ""}, SoftwareDimming::unavailable, Notice{{Kind::noSoftwareDimming, ""}}},
      // A desktop name that only contains the word is another desktop.
      {"not GNOME", {true, true, false, "notgnome", ""}, SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimming, ""}}},
      // Should GNOME ever offer the protocol, it is used.
      {"GNOME with the global", {true, true, true, "GNOME", "gnome"}, SoftwareDimming::waylandGammaControl,
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseSoftwareDimming(c.facts), c.path) << c.label;
    EXPECT_EQ(softwareDimmingNotice(c.facts), c.notice) << c.label;
  }
}

TEST(SoftwareDimming, TheDesktopNamesComeFromTheEnvironment) {
  ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
  ::setenv("XDG_SESSION_DESKTOP", "ubuntu", 1);
  const SoftwareDimmingFacts facts = withDesktopFromEnvironment({true, true, false, "", ""});
  EXPECT_EQ(facts.currentDesktop, "ubuntu:GNOME");
  EXPECT_EQ(facts.sessionDesktop, "ubuntu");
  EXPECT_EQ(softwareDimmingNotice(facts), (Notice{{Kind::noSoftwareDimming, "GNOME"}}));
  ::unsetenv("XDG_CURRENT_DESKTOP");
  ::unsetenv("XDG_SESSION_DESKTOP");
  EXPECT_EQ(withDesktopFromEnvironment({}).currentDesktop, "");
}

}  // namespace
}  // namespace quorrel::linux_backend
