#pragma once

#include <optional>

#include "platform/displays.h"
#include "platform/linux/display/edid.h"

namespace quorrel::linux_backend {

// The registry class under which the display discovery asks for the external panels.
inline constexpr const char* kPanelServiceClass = "AppleCLCD2";

// One panel's registry service built from its EDID, in the shape the discovery reads:
// "DisplayAttributes" -> "ProductAttributes" with "ManufacturerID" (the PNP id), "ProductName"
// (the monitor-name descriptor), "ProductID" (the product code) and "YearOfManufacture". An
// output without a readable EDID gets empty product attributes, so that it still takes its
// place in the discovery's pairing of displays with services.
platform::RegistryService panelRegistryService(const std::optional<EdidIdentity>& identity);

}  // namespace quorrel::linux_backend
