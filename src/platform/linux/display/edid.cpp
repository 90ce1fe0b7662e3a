#include "platform/linux/display/edid.h"

#include <algorithm>
#include <array>

namespace quorrel::linux_backend {
namespace {

constexpr std::size_t kBaseBlockSize = 128;
constexpr std::array<std::uint8_t, 8> kHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kFirstDescriptor = 54;
constexpr std::size_t kDescriptorSize = 18;
constexpr std::size_t kDescriptorCount = 4;
constexpr std::uint8_t kMonitorNameTag = 0xFC;
constexpr std::size_t kDescriptorTextOffset = 5;
constexpr std::size_t kDescriptorTextLength = 13;
constexpr int kYearBase = 1990;

std::string manufacturerLetters(std::uint16_t packed) {
  std::string id;
  for (int shift : {10, 5, 0}) {
    const int letter = (packed >> shift) & 0x1F;
    id.push_back(letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?');
  }
  return id;
}

std::string descriptorText(std::span<const std::uint8_t> descriptor) {
  std::string text;
  for (std::size_t i = 0; i < kDescriptorTextLength; ++i) {
    const char c = static_cast<char>(descriptor[kDescriptorTextOffset + i]);
    if (c == '\n' || c == '\0') break;
    // Keep printable ASCII only; anything else in a descriptor is noise.
    if (c >= 0x20 && c < 0x7F) text.push_back(c);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::optional<EdidIdentity> parseEdid(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kBaseBlockSize || !std::equal(kHeader.begin(), kHeader.end(), bytes.begin())) return std::nullopt;
  EdidIdentity identity;
  identity.vendorNumber = static_cast<std::uint16_t>((bytes[8] << 8) | bytes[9]);
  identity.manufacturerId = manufacturerLetters(identity.vendorNumber);
  identity.productCode = static_cast<std::uint16_t>(bytes[10] | (bytes[11] << 8));
  if (bytes[17] != 0) identity.yearOfManufacture = kYearBase + bytes[17];
  for (std::size_t d = 0; d < kDescriptorCount; ++d) {
    auto descriptor = bytes.subspan(kFirstDescriptor + d * kDescriptorSize, kDescriptorSize);
    // Display descriptors start with three zero bytes, then the tag.
    if (descriptor[0] == 0 && descriptor[1] == 0 && descriptor[2] == 0 && descriptor[3] == kMonitorNameTag) {
      identity.productName = descriptorText(descriptor);
      break;
    }
  }
  return identity;
}

}  // namespace quorrel::linux_backend
