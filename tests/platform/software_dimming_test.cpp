#include "platform/linux/display/software_dimming.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorrel::linux_backend {
namespace {

TEST(SoftwareDimming, ThePathFollowsTheWindowSystemAndTheGammaGlobalAndTheNoticeNamesTheDesktop) {
  struct Case {
    const char* label;
    SoftwareDimmingFacts facts;
    SoftwareDimming path;
    SoftwareDimmingNotice notice;
  };
  const Case cases[] = {
      {"X11 session", {false, false, "XFCE", "xfce"}, SoftwareDimming::randrGamma, SoftwareDimmingNotice::none},
      // A GNOME X11 session dims through RandR like any other.
      {"GNOME on X11", {false, false, "ubuntu:GNOME", "ubuntu"}, SoftwareDimming::randrGamma,
       SoftwareDimmingNotice::none},
      {"sway", {true, true, "sway", "sway"}, SoftwareDimming::waylandGammaControl, SoftwareDimmingNotice::none},
      {"Hyprland", {true, true, "Hyprland", ""}, SoftwareDimming::waylandGammaControl, SoftwareDimmingNotice::none},
      {"GNOME on Wayland", {true, false, "ubuntu:GNOME", "ubuntu"}, SoftwareDimming::unavailable,
       SoftwareDimmingNotice::gnomeWayland},
      {"GNOME Classic", {true, false, "GNOME-Classic:GNOME", "gnome-classic"}, SoftwareDimming::unavailable,
       SoftwareDimmingNotice::gnomeWayland},
      {"KDE Plasma", {true, false, "KDE", "plasmawayland"}, SoftwareDimming::unavailable,
       SoftwareDimmingNotice::kdeWayland},
      // Only the session's desktop name tells it.
      {"KDE by session name", {true, false, "", "plasma"}, SoftwareDimming::unavailable,
       SoftwareDimmingNotice::kdeWayland},
      {"Weston", {true, false, "weston", ""}, SoftwareDimming::unavailable, SoftwareDimmingNotice::otherWayland},
      {"no names", {true, false, "", ""}, SoftwareDimming::unavailable, SoftwareDimmingNotice::otherWayland},
      // A desktop name that only contains the word is another desktop.
      {"not GNOME", {true, false, "notgnome", ""}, SoftwareDimming::unavailable, SoftwareDimmingNotice::otherWayland},
      // Should GNOME ever offer the protocol, it is used.
      {"GNOME with the global", {true, true, "GNOME", "gnome"}, SoftwareDimming::waylandGammaControl,
       SoftwareDimmingNotice::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseSoftwareDimming(c.facts), c.path) << c.label;
    EXPECT_EQ(softwareDimmingNotice(c.facts), c.notice) << c.label;
    EXPECT_EQ(describe(c.notice).empty(), c.notice == SoftwareDimmingNotice::none) << c.label;
  }
}

TEST(SoftwareDimming, TheDesktopNamesComeFromTheEnvironment) {
  ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
  ::setenv("XDG_SESSION_DESKTOP", "ubuntu", 1);
  const SoftwareDimmingFacts facts = withDesktopFromEnvironment({true, false, "", ""});
  EXPECT_EQ(facts.currentDesktop, "ubuntu:GNOME");
  EXPECT_EQ(facts.sessionDesktop, "ubuntu");
  EXPECT_EQ(softwareDimmingNotice(facts), SoftwareDimmingNotice::gnomeWayland);
  EXPECT_NE(describe(SoftwareDimmingNotice::gnomeWayland).find("needs an X11 session or a wlroots compositor"),
            std::string::npos);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  ::unsetenv("XDG_SESSION_DESKTOP");
  EXPECT_EQ(withDesktopFromEnvironment({}).currentDesktop, "");
}

TEST(SoftwareDimming, TheLogSaysWhatSoftwareDimmingReachesInTheSession) {
  EXPECT_EQ(describeSoftwareDimming({false, false, "XFCE", ""}, false), "");
  EXPECT_NE(describeSoftwareDimming({false, false, "sway", ""}, true).find("reaches only what XWayland draws"),
            std::string::npos);
  EXPECT_NE(describeSoftwareDimming({true, true, "sway", ""}, true).find("compositor's gamma control"),
            std::string::npos);
  const std::string kde = describeSoftwareDimming({true, false, "KDE", ""}, true);
  EXPECT_NE(kde.find("KDE Plasma on Wayland"), std::string::npos) << kde;
  EXPECT_NE(kde.find("needs an X11 session or a wlroots compositor"), std::string::npos) << kde;
  EXPECT_NE(kde.find("backlight and DDC/CI monitors still dim"), std::string::npos) << kde;
}

}  // namespace
}  // namespace quorrel::linux_backend
