#include "platform/linux/display/ddc/ddc_channel_locator.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quorrel::linux_backend {
namespace {

namespace fs = std::filesystem;

// An EDID has at most 256 blocks of 128 bytes; a larger file is not one.
constexpr std::size_t kMaxEdidBytes = 256 * 128;

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "card0-DP-1": the card's number, a dash, the connector's name.
bool isConnectorName(std::string_view name) {
  if (!name.starts_with("card")) return false;
  const auto dash = name.find('-');
  return dash != std::string_view::npos && dash + 1 < name.size() && isDigits(name.substr(4, dash - 4));
}

std::string_view connectorOutputPart(std::string_view connector) { return connector.substr(connector.find('-') + 1); }

// Sysfs reports a size of 0 for binary attributes such as `edid`, so the contents are read, one
// byte further than `bytes` to tell a longer file, rather than the size trusted.
bool fileHolds(const fs::path& file, std::span<const std::uint8_t> bytes) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> contents(bytes.size() + 1);
  in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
  const auto length = static_cast<std::size_t>(in.gcount());
  return length == bytes.size() && std::equal(bytes.begin(), bytes.end(), contents.begin(), [](std::uint8_t a, char b) {
           return a == static_cast<std::uint8_t>(b);
         });
}

std::vector<std::string> connectorsShowing(const fs::path& drm, std::span<const std::uint8_t> edid) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(drm, error)) {
    const std::string name = entry.path().filename().string();
    if (isConnectorName(name) && fileHolds(entry.path() / "edid", edid)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The connector's adapter: its `ddc` link, else the lowest-numbered adapter directory under it.
std::string adapterOf(const fs::path& connector) {
  std::error_code error;
  const fs::path linked = fs::canonical(connector / "ddc", error);
  if (!error) {
    const std::string name = linked.filename().string();
    return isI2cAdapterName(name) ? name : std::string();
  }
  std::vector<std::string> children;
  for (const auto& entry : fs::directory_iterator(connector, error)) {
    const std::string name = entry.path().filename().string();
    if (isI2cAdapterName(name) && entry.is_directory(error)) children.push_back(name);
  }
  if (children.empty()) return {};
  return *std::min_element(children.begin(), children.end(), [](const std::string& a, const std::string& b) {
    return std::stoul(a.substr(4)) < std::stoul(b.substr(4));
  });
}

// The connector's DRM object id from its `connector_id` file (kernels since 6.4 have one).
std::optional<std::uint32_t> connectorIdOf(const fs::path& connector) {
  std::ifstream in(connector / "connector_id");
  std::string text;
  if (!std::getline(in, text) || !isDigits(text) || text.size() > 9) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(text));
}

// The connectors among `twins` (connectors showing one EDID) that are the output's: by connector
// id where both sides tell it, else by the kernel's connector name.
std::vector<std::string> pickTwin(const fs::path& drm, std::vector<std::string> twins, const DdcOutputIdentity& output) {
  std::vector<std::optional<std::uint32_t>> ids;
  for (const std::string& c : twins) ids.push_back(connectorIdOf(drm / c));
  const bool idsKnown =
      output.connectorId && std::all_of(ids.begin(), ids.end(), [](const auto& id) { return id.has_value(); });
  std::vector<std::string> picked;
  for (std::size_t i = 0; i < twins.size(); ++i) {
    const bool match = idsKnown ? ids[i] == output.connectorId
                                : !output.name.empty() && connectorOutputPart(twins[i]) == output.name;
    if (match) picked.push_back(twins[i]);
  }
  return picked;
}

}  // namespace

bool isI2cAdapterName(std::string_view name) {
  // A number of at most nine digits, so that it converts without overflow.
  return name.starts_with("i2c-") && name.size() <= 13 && isDigits(name.substr(4));
}

DdcChannelLocation locateDdcChannel(const DdcSystemRoots& roots, std::span<const std::uint8_t> edid,
                                    const DdcOutputIdentity& output) {
  DdcChannelLocation location;
  if (edid.empty() || edid.size() > kMaxEdidBytes) return location;
  const fs::path drm = fs::path(roots.sys) / "class" / "drm";
  std::vector<std::string> matches = connectorsShowing(drm, edid);
  if (matches.size() > 1) {
    matches = pickTwin(drm, std::move(matches), output);
    if (matches.size() != 1) {
      location.state = DdcChannelState::ambiguousConnector;
      return location;
    }
  }
  if (matches.empty()) return location;

  location.connector = matches.front();
  location.adapter = adapterOf(drm / location.connector);
  if (location.adapter.empty()) {
    location.state = DdcChannelState::noBus;
    return location;
  }
  const fs::path node = fs::path(roots.dev) / location.adapter;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(node, error))) {
    location.state = DdcChannelState::noDeviceNode;
    return location;
  }
  location.state = DdcChannelState::found;
  location.devicePath = node.string();
  return location;
}

}  // namespace quorrel::linux_backend
