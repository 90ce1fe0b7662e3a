#include "platform/linux/display/software_dimming.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace quorrel::linux_backend {
namespace {

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return text;
}

// Whether one of the colon-separated names (compared without case) starts with one of `words`.
bool namesDesktop(const std::string& names, std::initializer_list<std::string_view> words) {
  const std::string lower = lowercase(names);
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

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

SoftwareDimming chooseSoftwareDimming(const SoftwareDimmingFacts& facts) {
  if (!facts.waylandOutputs) return SoftwareDimming::randrGamma;
  return facts.gammaControlOffered ? SoftwareDimming::waylandGammaControl : SoftwareDimming::unavailable;
}

SoftwareDimmingNotice softwareDimmingNotice(const SoftwareDimmingFacts& facts) {
  if (chooseSoftwareDimming(facts) != SoftwareDimming::unavailable) return SoftwareDimmingNotice::none;
  for (const std::string* names : {&facts.currentDesktop, &facts.sessionDesktop}) {
    if (namesDesktop(*names, {"gnome"})) return SoftwareDimmingNotice::gnomeWayland;
    if (namesDesktop(*names, {"kde", "plasma"})) return SoftwareDimmingNotice::kdeWayland;
  }
  return SoftwareDimmingNotice::otherWayland;
}

SoftwareDimmingFacts withDesktopFromEnvironment(SoftwareDimmingFacts facts) {
  facts.currentDesktop = environment("XDG_CURRENT_DESKTOP");
  facts.sessionDesktop = environment("XDG_SESSION_DESKTOP");
  return facts;
}

std::string describe(SoftwareDimmingNotice notice) {
  constexpr const char* kNeeds = "software dimming needs an X11 session or a wlroots compositor";
  switch (notice) {
    case SoftwareDimmingNotice::none:
      return {};
    case SoftwareDimmingNotice::gnomeWayland:
      return std::string("GNOME on Wayland lets no program set gamma tables: ") + kNeeds + ".";
    case SoftwareDimmingNotice::kdeWayland:
      return std::string("KDE Plasma on Wayland lets no program set gamma tables: ") + kNeeds + ".";
    case SoftwareDimmingNotice::otherWayland:
      return std::string("This Wayland compositor lets no program set gamma tables: ") + kNeeds + ".";
  }
  return {};
}

std::string describeSoftwareDimming(const SoftwareDimmingFacts& facts, bool throughXWayland) {
  switch (chooseSoftwareDimming(facts)) {
    case SoftwareDimming::randrGamma:
      // In a Wayland session the compositor could not be reached for its outputs.
      return throughXWayland ? "Software dimming goes through XWayland's RandR, which reaches only what XWayland draws."
                             : "";
    case SoftwareDimming::waylandGammaControl:
      return "Software dimming goes through the compositor's gamma control, one per output; the compositor "
             "restores an output's colours when Quorrel lets go of it or ends.";
    case SoftwareDimming::unavailable:
      return describe(softwareDimmingNotice(facts)) + " The built-in backlight and DDC/CI monitors still dim.";
  }
  return {};
}

}  // namespace quorrel::linux_backend
