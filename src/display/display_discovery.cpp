#include "display/display_discovery.h"

#include <algorithm>
#include <cmath>

#include "display/display_text.h"

namespace quorrel {

namespace {

constexpr const char* kTimes = "\u00D7";
constexpr const char* kSeparator = " \u00B7 ";
constexpr const char* kBoardManufacturer = "JRY";
constexpr const char* kBoardName = "TYPE C";
constexpr const char* kIMacPanelSuffix = "5K";

std::string resolution(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + kTimes + std::to_string(height);
}

std::optional<std::string> screenNameFor(const std::vector<ScreenName>& screens,
                                         platform::DisplayID id) {
  for (const ScreenName& s : screens) {
    if (s.displayID == id) return s.name;
  }
  return std::nullopt;
}

}  // namespace

DisplayDiscovery::DisplayDiscovery(platform::Displays& displays, std::shared_ptr<DisplayServicesLoader> loader,
                                   std::shared_ptr<DDCBridge> ddcBridge)
    : displays_(displays), loader_(std::move(loader)), ddcBridge_(std::move(ddcBridge)) {}

ManagedDisplay DisplayDiscovery::builtInDisplay(platform::DisplayID id,
                                                const std::optional<std::string>& screenName) {
  float level = kUnreadBuiltInLevel;
  // The status is ignored: whatever the read left in the float is used.
  if (auto reading = loader_->readBuiltInBrightness(id, level)) level = reading->level;
  ManagedDisplay d;
  d.id = id;
  d.name = screenName.value_or(kDefaultBuiltInName);
  d.subtitle = resolution(displays_.pixelsWide(id), displays_.pixelsHigh(id));
  d.isBuiltIn = true;
  d.mode = BrightnessMode::nativeBuiltIn;
  d.brightness = clampBacklightReading(level);
  return d;
}

ManagedDisplay DisplayDiscovery::externalDisplay(platform::DisplayID id,
                                                 const std::optional<std::string>& screenName,
                                                 const DisplayIORegistryMetadata* paired,
                                                 const SavedBrightnessMap& saved) {
  const std::uint32_t width = displays_.pixelsWide(id);
  const std::uint32_t height = displays_.pixelsHigh(id);
  ManagedDisplay d;
  d.id = id;
  if (screenName) {
    d.name = *screenName;
  } else {
    d.name = paired ? paired->productName : kDefaultExternalName;
  }
  d.subtitle = resolution(width, height);
  if (paired) {
    if (asciiUpper(paired->manufacturerID) == kBoardManufacturer || asciiUpper(d.name) == kBoardName) {
      const std::string product = paired->productName.empty() ? kBoardName : paired->productName;
      d.subtitle = paired->manufacturerID + kSeparator + product + kSeparator + kIMacPanelSuffix;
      d.name = kIMacPanelName;
    } else if (!paired->manufacturerID.empty()) {
      d.subtitle = paired->manufacturerID + kSeparator + resolution(width, height);
    }
  }
  const std::string key =
      savedBrightnessKey(displays_.vendorNumber(id), displays_.modelNumber(id), false);
  auto it = saved.find(key);
  double level = it == saved.end() ? 1.0 : it->second;
  if (!(level <= 1.0)) level = 1.0;
  d.brightness = std::max(level, kMinimumExternalLevel);
  d.isBuiltIn = false;
  d.mode = BrightnessMode::smoothGamma;
  return d;
}

DisplayListResult DisplayDiscovery::buildDisplayList(const std::vector<ScreenName>& screens,
                                                     const SavedBrightnessMap& saved) {
  DisplayListResult result;
  const std::vector<platform::DisplayID> ids = displays_.onlineDisplays();
  if (ids.empty()) return result;

  const std::vector<DisplayIORegistryMetadata> registry = ddcBridge().readRegistryMetadata();
  std::size_t externalsSeen = 0;
  for (platform::DisplayID id : ids) {
    const std::optional<std::string> screenName = screenNameFor(screens, id);
    if (displays_.isBuiltIn(id)) {
      // When several displays report built-in, the last one's bounds win.
      result.builtInDisplayBounds = displays_.bounds(id);
      result.displays.push_back(builtInDisplay(id, screenName));
    } else {
      // The n-th external display pairs with the n-th non-Apple registry entry.
      const DisplayIORegistryMetadata* paired =
          externalsSeen < registry.size() ? &registry[externalsSeen] : nullptr;
      ++externalsSeen;
      result.displays.push_back(externalDisplay(id, screenName, paired, saved));
    }
  }
  std::stable_sort(result.displays.begin(), result.displays.end(),
                   [](const ManagedDisplay& a, const ManagedDisplay& b) {
                     return !a.isBuiltIn && b.isBuiltIn;
                   });
  result.hasExternalDisplay = std::any_of(result.displays.begin(), result.displays.end(),
                                          [](const ManagedDisplay& d) { return !d.isBuiltIn; });
  return result;
}

}  // namespace quorrel
