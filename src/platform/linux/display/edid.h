#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorrel::linux_backend {

// What a monitor's EDID base block says about its identity.
struct EdidIdentity {
  // The three-letter PNP manufacturer id, for example "JRY".
  std::string manufacturerId;
  // The text of the monitor-name descriptor (0xFC), trailing blanks and line feed removed;
  // empty when the block has none.
  std::string productName;
  std::uint16_t productCode = 0;
  // The year of manufacture (or model year); absent when the block leaves it open.
  std::optional<int> yearOfManufacture;
  // The packed manufacturer id as a number: the display's vendor number.
  std::uint16_t vendorNumber = 0;
  bool operator==(const EdidIdentity&) const = default;
};

// Parses the first 128 bytes; nullopt when they are missing or the header is not an EDID header.
// The checksum is not required: boards with wrong checksums are common and still name themselves.
std::optional<EdidIdentity> parseEdid(std::span<const std::uint8_t> bytes);

}  // namespace quorrel::linux_backend
