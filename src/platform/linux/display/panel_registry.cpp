#include "platform/linux/display/panel_registry.h"

namespace quorrel::linux_backend {

platform::RegistryService panelRegistryService(const std::optional<EdidIdentity>& identity,
                                               const std::string& outputName) {
  json::Object product;
  if (!identity) {
    product.emplace("ProductName", outputName);
  } else {
    product.emplace("ManufacturerID", identity->manufacturerId);
    product.emplace("ProductName", identity->productName);
    product.emplace("ProductID", int(identity->productCode));
    if (identity->yearOfManufacture) product.emplace("YearOfManufacture", *identity->yearOfManufacture);
  }
  json::Object attributes{{"ProductAttributes", std::move(product)}};
  return platform::RegistryService{json::Value(json::Object{{"DisplayAttributes", std::move(attributes)}})};
}

}  // namespace quorrel::linux_backend
