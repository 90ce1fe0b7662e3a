#include "platform/linux/display/display_path_choice.h"

namespace quorrel::linux_backend {

namespace {

// The dimming facts the answers so far give; a question not asked counts as "no".
SoftwareDimmingFacts dimmingFacts(const DisplaySessionFacts& facts) {
  SoftwareDimmingFacts dimming;
  dimming.waylandSession = facts.waylandSession;
  dimming.waylandOutputs = facts.compositorReached.value_or(false);
  dimming.gammaControlOffered = dimming.waylandOutputs && facts.gammaControlOffered;
  dimming.currentDesktop = facts.currentDesktop;
  dimming.sessionDesktop = facts.sessionDesktop;
  dimming.kdeSessionVersion = facts.kdeSessionVersion;
  dimming.mutterDisplayConfigRunning = facts.mutterServiceRunning.value_or(false);
  // GNOME's ramps count only where its outputs could be read.
  dimming.mutterGammaSupported = dimming.mutterDisplayConfigRunning && facts.mutterGammaSupported &&
                                 facts.mutterOutputsReached.value_or(false);
  dimming.plasmaBrightnessRunning = facts.plasmaBrightnessRunning.value_or(false);
  return dimming;
}

// The fact that tells the answer to `question`.
std::optional<bool>& answerTo(DisplayProbe question, DisplaySessionFacts& facts) {
  switch (question) {
    case DisplayProbe::compositor:
      return facts.compositorReached;
    case DisplayProbe::mutterService:
      return facts.mutterServiceRunning;
    case DisplayProbe::mutterOutputs:
      return facts.mutterOutputsReached;
    case DisplayProbe::plasmaBrightness:
      break;
  }
  return facts.plasmaBrightnessRunning;
}

}  // namespace

std::variant<DisplayProbe, DisplayPaths> chooseDisplayPaths(const DisplaySessionFacts& facts) {
  DisplayPaths paths;
  if (facts.waylandSession) {
    if (!facts.compositorReached) return DisplayProbe::compositor;
    const bool gammaControl = *facts.compositorReached && facts.gammaControlOffered;
    if (!gammaControl) {
      if (!facts.mutterServiceRunning) return DisplayProbe::mutterService;
      if (*facts.mutterServiceRunning && facts.mutterGammaSupported && !facts.mutterOutputsReached) {
        return DisplayProbe::mutterOutputs;
      }
    }
    paths.screensFollowCompositor = *facts.compositorReached;
    if (facts.mutterOutputsReached.value_or(false)) {
      paths.outputs = DisplayOutputSource::mutter;
    } else if (*facts.compositorReached) {
      paths.outputs = DisplayOutputSource::compositor;
    }
  }
  const SoftwareDimmingFacts dimming = dimmingFacts(facts);
  paths.dimming = chooseSoftwareDimming(dimming);
  if (paths.dimming == SoftwareDimming::unavailable && !facts.plasmaBrightnessRunning) {
    return DisplayProbe::plasmaBrightness;
  }
  // Where Plasma's service dims, it also drives the monitors it knows.
  if (paths.dimming == SoftwareDimming::plasmaBrightness) paths.monitors = MonitorBrightness::plasmaThenDdcCi;
  paths.notice = softwareDimmingNotice(dimming);
  return paths;
}

DisplayPaths settleDisplayPaths(DisplaySessionFacts facts,
                                const std::function<void(DisplayProbe, DisplaySessionFacts&)>& probe) {
  for (;;) {
    const auto choice = chooseDisplayPaths(facts);
    if (const auto* paths = std::get_if<DisplayPaths>(&choice)) return *paths;
    const DisplayProbe question = std::get<DisplayProbe>(choice);
    probe(question, facts);
    // An answer the probe left out counts as "no", so each question is asked once.
    std::optional<bool>& answer = answerTo(question, facts);
    if (!answer) answer = false;
  }
}

DisplaySessionFacts displaySessionFacts(bool waylandSession) {
  const SoftwareDimmingFacts names = withDesktopFromEnvironment({});
  DisplaySessionFacts facts;
  facts.waylandSession = waylandSession;
  facts.currentDesktop = names.currentDesktop;
  facts.sessionDesktop = names.sessionDesktop;
  facts.kdeSessionVersion = names.kdeSessionVersion;
  return facts;
}

}  // namespace quorrel::linux_backend
