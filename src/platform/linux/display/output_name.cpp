#include "platform/linux/display/output_name.h"

#include "platform/linux/display/edid.h"

namespace quorrel::linux_backend {

std::string outputDisplayName(std::span<const std::uint8_t> edid, const std::string& description,
                              const std::string& connector) {
  const auto identity = parseEdid(edid);
  if (identity && !identity->productName.empty()) return identity->productName;
  if (!description.empty()) return description;
  return connector;
}

}  // namespace quorrel::linux_backend
