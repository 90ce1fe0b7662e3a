#include "platform/linux/display/software_dimming.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "base/text.h"

namespace quorrel::linux_backend {
namespace {

using Kind = platform::SessionNotice::Kind;

constexpr const char* kGnome = "GNOME";
constexpr const char* kPlasma = "KDE Plasma";

// Whether one of the colon-separated names (compared without case) starts with one of `words`.
bool namesDesktop(const std::string& names, std::initializer_list<std::string_view> words) {
  const std::string lower = asciiLowercased(names);
  std::size_t start = 0;
  while (start <= lower.size()) {
    const std::size_t end = std::min(lower.find(':', start), lower.size());
    const std::string_view name = std::string_view(lower).substr(start, end - start);
    for (const std::string_view word : words) {
      if (!name.empty() && name.starts_with(word)) return true;
    }
    start = end + 1;
  }
  return false;
}

// The desktop the session's names tell, as the notice names it; empty for another one.
std::string desktopName(const SoftwareDimmingFacts& facts) {
  for (const std::string* names : {&facts.currentDesktop, &facts.sessionDesktop}) {
    if (namesDesktop(*names, {"gnome"})) return kGnome;
    if (namesDesktop(*names, {"kde", "plasma"})) return kPlasma;
  }
  return {};
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

SoftwareDimming chooseSoftwareDimming(const SoftwareDimmingFacts& facts) {
  if (facts.waylandOutputs && facts.gammaControlOffered) return SoftwareDimming::waylandGammaControl;
  if (facts.waylandSession && facts.mutterGammaSupported) return SoftwareDimming::mutterCrtcGamma;
  if (facts.waylandSession && facts.plasmaBrightnessRunning) return SoftwareDimming::plasmaBrightness;
  return facts.waylandOutputs ? SoftwareDimming::unavailable : SoftwareDimming::randrGamma;
}

const char* describe(SoftwareDimming dimming) {
  switch (dimming) {
    case SoftwareDimming::randrGamma:
      return "X RandR";
    case SoftwareDimming::waylandGammaControl:
      return "the compositor's gamma control";
    case SoftwareDimming::mutterCrtcGamma:
      return "GNOME's display configuration";
    case SoftwareDimming::plasmaBrightness:
      return "KDE Plasma's brightness service";
    case SoftwareDimming::unavailable:
      break;
  }
  return "nothing (the compositor offers no gamma control)";
}

std::optional<platform::SessionNotice> softwareDimmingNotice(const SoftwareDimmingFacts& facts) {
  switch (chooseSoftwareDimming(facts)) {
    case SoftwareDimming::randrGamma:
      if (facts.waylandSession) return platform::SessionNotice{Kind::softwareDimmingThroughXWayland, {}};
      return std::nullopt;
    case SoftwareDimming::waylandGammaControl:
    case SoftwareDimming::mutterCrtcGamma:
    case SoftwareDimming::plasmaBrightness:
      return std::nullopt;
    case SoftwareDimming::unavailable:
      break;
  }
  const std::string desktop = desktopName(facts);
  if (desktop == kGnome && facts.mutterDisplayConfigRunning) {
    return platform::SessionNotice{Kind::noSoftwareDimmingOnTheseDisplays, desktop};
  }
  if (desktop == kPlasma) {
    return platform::SessionNotice{Kind::noSoftwareDimmingBeforePlasma62,
                                   facts.kdeSessionVersion == "5" ? std::string(kPlasma) + " 5" : desktop};
  }
  return platform::SessionNotice{Kind::noSoftwareDimming, desktop};
}

SoftwareDimmingFacts withDesktopFromEnvironment(SoftwareDimmingFacts facts) {
  facts.currentDesktop = environment("XDG_CURRENT_DESKTOP");
  facts.sessionDesktop = environment("XDG_SESSION_DESKTOP");
  facts.kdeSessionVersion = environment("KDE_SESSION_VERSION");
  return facts;
}

}  // namespace quorrel::linux_backend
