#include "display/ddc_bridge.h"

#include <cmath>

#include "display/display_text.h"

namespace quorrel {

namespace {

// Manufacturer identifiers of Apple-made panels: the first compared in lower case, the second
// exactly.
constexpr const char* kAppleManufacturerLower = "00-10-fa";
constexpr const char* kAppleManufacturerExact = "APP";

std::string textField(const json::Object& table, const char* key) {
  auto it = table.find(key);
  if (it == table.end()) return {};
  const std::string* text = it->second.as<std::string>();
  return text ? *text : std::string{};
}

// The integer value of a number entry, nullopt when absent, of another type or not
// representable.
std::optional<std::int64_t> integerField(const json::Object& table, const char* key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  const double* number = it->second.as<double>();
  constexpr double kLimit = 9.2e18;
  if (!number || !std::isfinite(*number) || std::fabs(*number) > kLimit) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

const json::Object* tableField(const json::Object& table, const char* key) {
  auto it = table.find(key);
  return it == table.end() ? nullptr : it->second.as<json::Object>();
}

}  // namespace

DDCBridge::DDCBridge(Dispatcher& dispatcher, const platform::Displays& displays)
    : ddcQueue(dispatcher.makeSerialQueue(kQueueLabel)), displays_(displays) {}

std::vector<DisplayIORegistryMetadata> DDCBridge::readRegistryMetadata() const {
  std::vector<DisplayIORegistryMetadata> result;
  const auto services = displays_.registryServices(kPanelServiceClass);
  if (!services) return result;
  for (const platform::RegistryService& service : *services) {
    if (!service.properties) continue;
    const json::Object* properties = service.properties->as<json::Object>();
    if (!properties) continue;
    const json::Object* display = tableField(*properties, "DisplayAttributes");
    if (!display) continue;
    const json::Object* product = tableField(*display, "ProductAttributes");
    if (!product) continue;

    DisplayIORegistryMetadata entry;
    entry.manufacturerID = textField(*product, "ManufacturerID");
    entry.productName = textField(*product, "ProductName");
    entry.productID = integerField(*product, "ProductID").value_or(0);
    entry.yearOfManufacture = integerField(*product, "YearOfManufacture");

    if (asciiLower(entry.manufacturerID) == kAppleManufacturerLower ||
        entry.manufacturerID == kAppleManufacturerExact) {
      continue;
    }
    result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace quorrel
