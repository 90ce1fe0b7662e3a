#pragma once

#include <optional>
#include <string>

#include "platform/displays.h"
#include "platform/linux/display/edid.h"

namespace quorrel::linux_backend {

// The registry class under which the display discovery asks for the external panels.
inline constexpr const char* kPanelServiceClass = "AppleCLCD2";

// One panel's registry service built from its EDID, in the shape the discovery reads:
// "DisplayAttributes" -> "ProductAttributes" with "ManufacturerID" (the PNP id), "ProductName"
// (the monitor-name descriptor), "ProductID" (the product code) and "YearOfManufacture". An
// output without a readable EDID gets product attributes of its name alone, so that it still takes its
// place in the discovery's pairing of displays with services; its product name is then
// `outputName` (the compositor's description or the connector), so that a display no screen
// names (a headless or virtual output) still has a name.
platform::RegistryService panelRegistryService(const std::optional<EdidIdentity>& identity,
                                               const std::string& outputName);

}  // namespace quorrel::linux_backend
