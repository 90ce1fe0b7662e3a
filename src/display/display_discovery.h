#pragma once

#include <memory>

#include "base/dispatch.h"
#include "display/ddc_bridge.h"
#include "display/display_services_loader.h"
#include "display/managed_display.h"

namespace quorrel {

// One discovery pass over the online displays: names, subtitles, modes and starting levels.
// A pure function of what the platform reports plus the screen names and saved levels handed
// in. It may block on platform calls and runs off the main thread.
class DisplayDiscovery {
 public:
  // Name of a built-in display the screen list does not know.
  static constexpr const char* kDefaultBuiltInName = "MacBook Display";
  // Name of an external display with neither screen name nor registry entry.
  static constexpr const char* kDefaultExternalName = "External Display";
  // The name given to a 5K iMac panel on a "JRY" / "TYPE C" driver board.
  static constexpr const char* kIMacPanelName = "5K iMac Display";
  // Starting level of a built-in display whose level cannot be read.
  static constexpr float kUnreadBuiltInLevel = 0.8f;
  // Lowest starting level of an external display.
  static constexpr double kMinimumExternalLevel = 0.05;

  DisplayDiscovery(platform::Displays& displays, std::shared_ptr<DisplayServicesLoader> loader,
                   std::shared_ptr<DDCBridge> ddcBridge);

  // The DDC bridge whose registry reading pairs the external displays. Any thread.
  DDCBridge& ddcBridge() { return *ddcBridge_; }

  // Any thread but the main one.
  DisplayListResult buildDisplayList(const std::vector<ScreenName>& screens,
                                     const SavedBrightnessMap& saved);

 private:
  ManagedDisplay builtInDisplay(platform::DisplayID id, const std::optional<std::string>& screenName);
  ManagedDisplay externalDisplay(platform::DisplayID id, const std::optional<std::string>& screenName,
                                 const DisplayIORegistryMetadata* paired,
                                 const SavedBrightnessMap& saved);

  platform::Displays& displays_;
  std::shared_ptr<DisplayServicesLoader> loader_;
  std::shared_ptr<DDCBridge> ddcBridge_;
};

}  // namespace quorrel
