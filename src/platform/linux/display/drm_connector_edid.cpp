#include "platform/linux/display/drm_connector_edid.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quorrel::linux_backend {
namespace {

namespace fs = std::filesystem;

// An EDID has at most 256 blocks of 128 bytes; a larger file is not one.
constexpr std::size_t kMaxEdidBytes = 256 * 128;
// Connector names are short words of letters, digits and dashes ("eDP-1", "HDMI-A-2").
constexpr std::size_t kMaxConnectorNameLength = 64;

// The name comes from the compositor; only a plain connector name may become part of a path.
bool isPlainConnectorName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxConnectorNameLength &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

// "card0": the card's directory name, without a connector part.
bool isCardName(std::string_view name) {
  return name.size() > 4 && name.starts_with("card") &&
         std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::uint8_t> readEdidFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes;
  if (!in) return bytes;
  // Sysfs reports a size of 0 for the attribute, so the contents are read, not the size trusted.
  std::vector<char> contents(kMaxEdidBytes + 1);
  in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
  const auto length = static_cast<std::size_t>(in.gcount());
  if (length > kMaxEdidBytes) return bytes;
  bytes.assign(contents.begin(), contents.begin() + static_cast<std::ptrdiff_t>(length));
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> readConnectorEdid(const std::string& sysRoot, std::string_view connector) {
  if (!isPlainConnectorName(connector)) return {};
  const fs::path drm = fs::path(sysRoot) / "class" / "drm";
  std::vector<std::vector<std::uint8_t>> shown;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(drm, error)) {
    // "card<N>-<connector>".
    const std::string name = entry.path().filename().string();
    const std::string_view entryName(name);
    if (entryName.size() <= connector.size() + 1 || !entryName.ends_with(connector)) continue;
    const std::size_t dash = entryName.size() - connector.size() - 1;
    if (entryName[dash] != '-' || !isCardName(entryName.substr(0, dash))) continue;
    std::vector<std::uint8_t> edid = readEdidFile(entry.path() / "edid");
    if (!edid.empty() && std::find(shown.begin(), shown.end(), edid) == shown.end()) shown.push_back(std::move(edid));
  }
  if (shown.size() != 1) return {};
  return std::move(shown.front());
}

}  // namespace quorrel::linux_backend
