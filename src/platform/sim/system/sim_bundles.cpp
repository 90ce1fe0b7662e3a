#include "platform/sim/system/sim_bundles.h"

#include "base/json.h"
#include "platform/sim/system/sim_files.h"

namespace quorrel::sim {

namespace {

// The text under `key` in the information dictionary of the bundle whose file holds `text`.
std::optional<std::string> infoText(const std::optional<std::string>& text, const char* key) {
  if (!text) return std::nullopt;
  const auto info = json::parse(*text);
  const json::Object* object = info ? info->as<json::Object>() : nullptr;
  if (!object) return std::nullopt;
  const auto it = object->find(key);
  if (it == object->end() || !it->second.as<std::string>()) return std::nullopt;
  return *it->second.as<std::string>();
}

}  // namespace

std::optional<std::string> SimBundles::bundleIdentifier(const std::string& path) const {
  return infoText(files_.fileContents(path + kInfoFile), "CFBundleIdentifier");
}

std::optional<std::string> SimBundles::bundleShortVersion(const std::string& path) const {
  return infoText(files_.fileContents(path + kInfoFile), "CFBundleShortVersionString");
}

// The simulated Mac uses the macOS tools.
std::optional<platform::InstallCommands> SimBundles::installCommands(const std::string&) const {
  if (!commandsAvailable_) return std::nullopt;
  return platform::InstallCommands{
      R"(/usr/bin/osascript -e "do shell script \"rm -rf '$OLD_APP' && mv '$NEW_APP' '$OLD_APP'\" with administrator privileges")",
      R"(/usr/bin/xattr -cr "$OLD_APP" 2>/dev/null)",
      R"(/usr/bin/open "$OLD_APP")"};
}

std::string SimBundles::infoDictionary(const std::string& identifier, const std::string& version) {
  return json::serialize(json::Object{{"CFBundleIdentifier", identifier},
                                      {"CFBundleShortVersionString", version},
                                      {"CFBundleExecutable", "Quorrel"}});
}

}  // namespace quorrel::sim
