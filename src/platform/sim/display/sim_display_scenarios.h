#pragma once

#include <optional>
#include <string>

#include "platform/sim/sim_platform.h"

namespace quorrel::sim {

// Adds a display to the online list and, when `screenName` is given, a screen for it whose frame
// matches its bounds (screens use a bottom-left origin, so the frame is flipped against the
// first screen's height). The first display added becomes the main screen.
void addDisplayWithScreen(SimPlatform& sim, const SimDisplay& display,
                          std::optional<std::string> screenName);

// The built-in panel of a 14-inch laptop: 3024×1964 pixels, 1512×982 points at the origin.
SimDisplay laptopPanel(platform::DisplayID id);
// A 4K monitor of the given vendor and model, placed right of `leftOf`.
SimDisplay monitor4K(platform::DisplayID id, std::uint32_t vendor, std::uint32_t model,
                     const SimDisplay& leftOf);

// A laptop with its lid open and two external monitors. The platform lists the built-in panel
// first; the registry holds the panel's Apple entry and one entry per monitor.
struct LaptopWithTwoMonitors {
  platform::DisplayID builtIn = 1;
  platform::DisplayID dell = 2;
  platform::DisplayID lg = 3;
};
LaptopWithTwoMonitors addLaptopWithTwoMonitors(SimPlatform& sim);

// A laptop driving a 5K iMac panel through a "JRY" driver board (5120×2880), whose screen is
// named "TYPE C". The board reports "TYPE C" as its product name, or nothing.
struct LaptopWithJRYBoard {
  platform::DisplayID builtIn = 1;
  platform::DisplayID board = 5;
};
LaptopWithJRYBoard addLaptopWithJRYBoard(SimPlatform& sim, bool withProductName);

// A laptop with an Apple external display listed before a Dell monitor. The registry filter
// drops the Apple entry, so the Apple display is paired with the Dell entry and the Dell monitor
// with none.
struct AppleExternalBeforeDell {
  platform::DisplayID builtIn = 1;
  platform::DisplayID apple = 7;
  platform::DisplayID dell = 2;
};
AppleExternalBeforeDell addAppleExternalBeforeDell(SimPlatform& sim);

}  // namespace quorrel::sim
