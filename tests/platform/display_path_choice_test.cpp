#include "platform/linux/display/display_path_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorrel::linux_backend {
namespace {

using Kind = platform::SessionNotice::Kind;
using Notice = std::optional<platform::SessionNotice>;
using Probe = DisplayProbe;
using Source = DisplayOutputSource;

// What a session would answer to each question.
struct Session {
  bool wayland = false;
  std::string currentDesktop;
  std::string sessionDesktop;
  std::string kdeVersion;
  bool compositorReached = false;
  bool gammaControl = false;
  bool mutterRunning = false;
  bool mutterGamma = false;
  bool mutterOutputs = false;
  bool plasmaBrightness = false;
};

Session x11(std::string desktop) {
  Session s;
  s.currentDesktop = std::move(desktop);
  return s;
}
Session wayland(std::string desktop, std::string session = "") {
  Session s;
  s.wayland = true;
  s.currentDesktop = std::move(desktop);
  s.sessionDesktop = std::move(session);
  s.compositorReached = true;
  return s;
}
Session wlroots(std::string desktop) {
  Session s = wayland(std::move(desktop));
  s.gammaControl = true;
  return s;
}
Session unreached(Session s) {
  s.compositorReached = false;
  s.gammaControl = false;
  return s;
}
Session withMutter(Session s, bool gamma, bool outputs) {
  s.mutterRunning = true;
  s.mutterGamma = gamma;
  s.mutterOutputs = outputs;
  return s;
}
Session withPlasma(Session s, std::string version, bool service) {
  s.kdeVersion = std::move(version);
  s.plasmaBrightness = service;
  return s;
}

// The paths the session's answers settle on, and the questions asked on the way.
DisplayPaths settle(const Session& session, std::vector<Probe>& asked) {
  DisplaySessionFacts facts;
  facts.waylandSession = session.wayland;
  facts.currentDesktop = session.currentDesktop;
  facts.sessionDesktop = session.sessionDesktop;
  facts.kdeSessionVersion = session.kdeVersion;
  return settleDisplayPaths(facts, [&](Probe question, DisplaySessionFacts& f) {
    asked.push_back(question);
    switch (question) {
      case Probe::compositor:
        f.compositorReached = session.compositorReached;
        f.gammaControlOffered = session.gammaControl;
        break;
      case Probe::mutterService:
        f.mutterServiceRunning = session.mutterRunning;
        f.mutterGammaSupported = session.mutterGamma;
        break;
      case Probe::mutterOutputs:
        f.mutterOutputsReached = session.mutterOutputs;
        break;
      case Probe::plasmaBrightness:
        f.plasmaBrightnessRunning = session.plasmaBrightness;
        break;
    }
  });
}

DisplayPaths paths(Source outputs, SoftwareDimming dimming, bool screensFollowCompositor, Notice notice = std::nullopt,
                   MonitorBrightness monitors = MonitorBrightness::ddcCi) {
  return {outputs, dimming, monitors, screensFollowCompositor, std::move(notice)};
}

// Each session gets its paths, asking only what can change them: GNOME's service is never asked
// where the compositor offers the gamma control, Plasma's only where nothing else dims.
TEST(DisplayPathChoiceTest, EachSessionGetsItsPathsAskingOnlyWhatDecides) {
  struct Case {
    const char* session;
    Session answers;
    std::vector<Probe> asked;
    DisplayPaths chosen;
  };
  const Case cases[] = {
      {"X11", x11("XFCE"), {}, paths(Source::xRandr, SoftwareDimming::randrGamma, false)},
      {"GNOME on X11 with its service", withMutter(x11("GNOME"), true, true), {},
       paths(Source::xRandr, SoftwareDimming::randrGamma, false)},
      {"sway", wlroots("sway"), {Probe::compositor},
       paths(Source::compositor, SoftwareDimming::waylandGammaControl, true)},
      {"GNOME offering the gamma control", withMutter(wlroots("GNOME"), true, true), {Probe::compositor},
       paths(Source::compositor, SoftwareDimming::waylandGammaControl, true)},
      {"GNOME taking ramps", withMutter(wayland("ubuntu:GNOME", "ubuntu"), true, true),
       {Probe::compositor, Probe::mutterService, Probe::mutterOutputs},
       paths(Source::mutter, SoftwareDimming::mutterCrtcGamma, true)},
      {"GNOME taking ramps, compositor not reached", withMutter(unreached(wayland("GNOME")), true, true),
       {Probe::compositor, Probe::mutterService, Probe::mutterOutputs},
       paths(Source::mutter, SoftwareDimming::mutterCrtcGamma, false)},
      {"GNOME taking ramps, its outputs unreadable", withMutter(wayland("GNOME"), true, false),
       {Probe::compositor, Probe::mutterService, Probe::mutterOutputs, Probe::plasmaBrightness},
       paths(Source::compositor, SoftwareDimming::unavailable, true,
             Notice{{Kind::noSoftwareDimmingOnTheseDisplays, "GNOME"}})},
      {"GNOME headless", withMutter(wayland("GNOME"), false, false),
       {Probe::compositor, Probe::mutterService, Probe::plasmaBrightness},
       paths(Source::compositor, SoftwareDimming::unavailable, true,
             Notice{{Kind::noSoftwareDimmingOnTheseDisplays, "GNOME"}})},
      {"GNOME without its service", wayland("GNOME-Classic:GNOME"),
       {Probe::compositor, Probe::mutterService, Probe::plasmaBrightness},
       paths(Source::compositor, SoftwareDimming::unavailable, true, Notice{{Kind::noSoftwareDimming, "GNOME"}})},
      {"KDE Plasma with its brightness service", withPlasma(wayland("KDE", "plasmawayland"), "6", true),
       {Probe::compositor, Probe::mutterService, Probe::plasmaBrightness},
       paths(Source::compositor, SoftwareDimming::plasmaBrightness, true, std::nullopt,
             MonitorBrightness::plasmaThenDdcCi)},
      {"KDE Plasma 5", withPlasma(wayland("KDE", "plasmawayland"), "5", false),
       {Probe::compositor, Probe::mutterService, Probe::plasmaBrightness},
       paths(Source::compositor, SoftwareDimming::unavailable, true,
             Notice{{Kind::noSoftwareDimmingBeforePlasma62, "KDE Plasma 5"}})},
      {"KDE by its session name", wayland("", "plasma"),
       {Probe::compositor, Probe::mutterService, Probe::plasmaBrightness},
       paths(Source::compositor, SoftwareDimming::unavailable, true,
             Notice{{Kind::noSoftwareDimmingBeforePlasma62, "KDE Plasma"}})},
      {"Weston", wayland("weston"), {Probe::compositor, Probe::mutterService, Probe::plasmaBrightness},
       paths(Source::compositor, SoftwareDimming::unavailable, true, Notice{{Kind::noSoftwareDimming, ""}})},
      {"compositor not reached", unreached(wlroots("sway")), {Probe::compositor, Probe::mutterService},
       paths(Source::xRandr, SoftwareDimming::randrGamma, false, Notice{{Kind::softwareDimmingThroughXWayland, ""}})},
      // XWayland's RandR dims, so Plasma's service is not asked.
      {"KDE Plasma, compositor not reached", withPlasma(unreached(wayland("KDE")), "6", true),
       {Probe::compositor, Probe::mutterService},
       paths(Source::xRandr, SoftwareDimming::randrGamma, false, Notice{{Kind::softwareDimmingThroughXWayland, ""}})},
  };
  for (const Case& c : cases) {
    std::vector<Probe> asked;
    EXPECT_EQ(settle(c.answers, asked), c.chosen) << c.session;
    EXPECT_EQ(asked, c.asked) << c.session;
  }
}

// A question the session leaves unanswered (a probe that failed before it could tell) counts as
// "no" and is not asked again.
TEST(DisplayPathChoiceTest, AnUnansweredQuestionCountsAsNo) {
  DisplaySessionFacts facts;
  facts.waylandSession = true;
  std::vector<Probe> asked;
  const DisplayPaths chosen = settleDisplayPaths(facts, [&](Probe question, DisplaySessionFacts&) { asked.push_back(question); });
  EXPECT_EQ(chosen, paths(Source::xRandr, SoftwareDimming::randrGamma, false,
                          Notice{{Kind::softwareDimmingThroughXWayland, ""}}));
  EXPECT_EQ(asked, (std::vector<Probe>{Probe::compositor, Probe::mutterService}));
}

}  // namespace
}  // namespace quorrel::linux_backend
