#include "platform/linux/display/software_dimming.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "base/text.h"

namespace quorrel::linux_backend {
namespace {

using Kind = platform::SessionNotice::Kind;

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
    if (namesDesktop(*names, {"gnome"})) return "GNOME";
    if (namesDesktop(*names, {"kde", "plasma"})) return "KDE Plasma";
  }
  return {};
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

SoftwareDimming chooseSoftwareDimming(const SoftwareDimmingFacts& facts) {
  if (!facts.waylandOutputs) return SoftwareDimming::randrGamma;
  return facts.gammaControlOffered ? SoftwareDimming::waylandGammaControl : SoftwareDimming::unavailable;
}

const char* describe(SoftwareDimming dimming) {
  switch (dimming) {
    case SoftwareDimming::randrGamma:
      return "X RandR";
    case SoftwareDimming::waylandGammaControl:
      return "the compositor's gamma control";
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
      return std::nullopt;
    case SoftwareDimming::unavailable:
      return platform::SessionNotice{Kind::noSoftwareDimming, desktopName(facts)};
  }
  return std::nullopt;
}

SoftwareDimmingFacts withDesktopFromEnvironment(SoftwareDimmingFacts facts) {
  facts.currentDesktop = environment("XDG_CURRENT_DESKTOP");
  facts.sessionDesktop = environment("XDG_SESSION_DESKTOP");
  return facts;
}

}  // namespace quorrel::linux_backend
