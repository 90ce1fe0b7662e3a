#include "platform/linux/display/software_dimming.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace quorrel::linux_backend {
namespace {

using Kind = platform::SessionNotice::Kind;
using Notice = std::optional<platform::SessionNotice>;

// The session's facts: a Wayland session (whose compositor was reached or not), the gamma-control
// global, the desktop names, and GNOME's display service (running, taking ramps).
SoftwareDimmingFacts facts(bool wayland, bool reached, bool global, std::string current, std::string session,
                           bool mutterRunning = false, bool mutterGamma = false) {
  SoftwareDimmingFacts f;
  f.waylandSession = wayland;
  f.waylandOutputs = reached;
  f.gammaControlOffered = global;
  f.currentDesktop = std::move(current);
  f.sessionDesktop = std::move(session);
  f.mutterDisplayConfigRunning = mutterRunning;
  f.mutterGammaSupported = mutterGamma;
  return f;
}

SoftwareDimmingFacts plasma(SoftwareDimmingFacts f, std::string version) {
  f.kdeSessionVersion = std::move(version);
  return f;
}

TEST(SoftwareDimming, ThePathFollowsTheSessionAndTheGammaGlobalAndTheNoticeNamesTheDesktop) {
  struct Case {
    const char* label;
    SoftwareDimmingFacts facts;
    SoftwareDimming path;
    Notice notice;
  };
  const Case cases[] = {
      {"X11 session", facts(false, false, false, "XFCE", "xfce"), SoftwareDimming::randrGamma, std::nullopt},
      // A GNOME X11 session dims through RandR like any other.
      {"GNOME on X11", facts(false, false, false, "ubuntu:GNOME", "ubuntu"), SoftwareDimming::randrGamma, std::nullopt},
      // A Wayland session whose compositor could not be reached: XWayland's RandR.
      {"compositor unreachable", facts(true, false, false, "sway", ""), SoftwareDimming::randrGamma,
       Notice{{Kind::softwareDimmingThroughXWayland, ""}}},
      {"sway", facts(true, true, true, "sway", "sway"), SoftwareDimming::waylandGammaControl, std::nullopt},
      {"Hyprland", facts(true, true, true, "Hyprland", ""), SoftwareDimming::waylandGammaControl, std::nullopt},
      {"GNOME on Wayland", facts(true, true, false, "ubuntu:GNOME", "ubuntu"), SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimming, "GNOME"}}},
      {"GNOME Classic", facts(true, true, false, "GNOME-Classic:GNOME", "gnome-classic"), SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimming, "GNOME"}}},
      // Plasma without its brightness service: 6.2 brings it; the version when the session tells it.
      {"KDE Plasma", facts(true, true, false, "KDE", "plasmawayland"), SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimmingBeforePlasma62, "KDE Plasma"}}},
      {"KDE Plasma 5", plasma(facts(true, true, false, "KDE", "plasmawayland"), "5"), SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimmingBeforePlasma62, "KDE Plasma 5"}}},
      // Only the session's desktop name tells it.
      {"KDE by session name", facts(true, true, false, "", "plasma"), SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimmingBeforePlasma62, "KDE Plasma"}}},
      // GNOME's service runs but its monitors take no ramps (headless, virtual monitors).
      {"GNOME headless", facts(true, true, false, "GNOME", "gnome", true, false), SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimmingOnTheseDisplays, "GNOME"}}},
      {"Weston", facts(true, true, false, "weston", ""), SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimming, ""}}},
      {"no names", facts(true, true, false, "", ""), SoftwareDimming::unavailable, Notice{{Kind::noSoftwareDimming, ""}}},
      // A desktop name that only contains the word is another desktop.
      {"not GNOME", facts(true, true, false, "notgnome", ""), SoftwareDimming::unavailable,
       Notice{{Kind::noSoftwareDimming, ""}}},
      // GNOME's own service where its CRTCs take ramps, also when its Wayland outputs were not read.
      {"GNOME's CRTC gamma", facts(true, true, false, "GNOME", "gnome", true, true), SoftwareDimming::mutterCrtcGamma,
       std::nullopt},
      {"GNOME's CRTC gamma, outputs unread", facts(true, false, false, "GNOME", "gnome", true, true),
       SoftwareDimming::mutterCrtcGamma, std::nullopt},
      // A GNOME X11 session stays with RandR even though mutter's service runs.
      {"GNOME on X11 with the service", facts(false, false, false, "GNOME", "gnome", true, true),
       SoftwareDimming::randrGamma, std::nullopt},
      // Should GNOME ever offer the protocol, it is used.
      {"GNOME with the global", facts(true, true, true, "GNOME", "gnome"), SoftwareDimming::waylandGammaControl,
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
  const SoftwareDimmingFacts found = withDesktopFromEnvironment(facts(true, true, false, "", ""));
  EXPECT_EQ(found.currentDesktop, "ubuntu:GNOME");
  EXPECT_EQ(found.sessionDesktop, "ubuntu");
  EXPECT_EQ(softwareDimmingNotice(found), (Notice{{Kind::noSoftwareDimming, "GNOME"}}));
  ::unsetenv("XDG_CURRENT_DESKTOP");
  ::unsetenv("XDG_SESSION_DESKTOP");
  EXPECT_EQ(withDesktopFromEnvironment({}).currentDesktop, "");
}

}  // namespace
}  // namespace quorrel::linux_backend
