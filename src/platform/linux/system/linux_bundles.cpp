#include "platform/linux/system/linux_bundles.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/json.h"
#include "platform/linux/system/atomic_file.h"
#include "platform/linux/system/linux_folder_names.h"
#include "platform/linux/update/linux_bundle_signing.h"

namespace quorrel::linux_backend {
namespace {

constexpr const char* kContentsFolder = "/Contents";
constexpr const char* kInfoFile = "/Contents/Info.json";
// An information file is a few hundred bytes; a larger one is not read.
constexpr std::size_t kMaxInfoBytes = 64 * 1024;
constexpr const char* kExecutableFolder = "Contents/Linux";
constexpr std::string_view kBundleSuffix = ".app";
constexpr std::string_view kPackageManagerPrefix = "/usr/";
constexpr std::string_view kAdministratorPrefix = "/usr/local/";
// Run with administrator rights with the installed path, the new bundle and its manifest's
// digest: copies the new bundle into a folder of root's own, makes the copy root's, checks the
// copy's manifest against the digest and every file against the manifest (no file more, nothing
// but files and folders, nothing in the signature folder but the manifest and the signature),
// and only then replaces the installed bundle with that copy. Whatever changes the user's copy
// after it was verified changes nothing that is installed. No single quote inside.
constexpr std::string_view kPrivilegedInstall =
    R"sh(set -e; stage=$(mktemp -d); trap "rm -rf -- \"$stage\"" EXIT; )sh"
    R"sh(cp -R -- "$2" "$stage/app"; chown -R "$(id -u):$(id -g)" "$stage/app"; chmod -R go-w "$stage/app"; )sh"
    R"sh(cd "$stage/app"; m=Contents/_CodeSignature/manifest; test "$(sha256sum < "$m")" = "$3  -"; )sh"
    R"sh(sed -E "s|^[0-7]{4} ([0-9a-f]{64}) |\1  ./|" "$m" | sha256sum --quiet --strict -c -; )sh"
    R"sh(test "$(find . -type f ! -path "./Contents/_CodeSignature/*" | wc -l)" = "$(wc -l < "$m")"; )sh"
    R"sh(test "$(find Contents/_CodeSignature -mindepth 1 | wc -l)" = 2; test -z "$(find . ! -type f ! -type d)"; )sh"
    R"sh(cd /; rm -rf -- "$1"; mv -- "$stage/app" "$1")sh";

// The bundle's information, read only through real folders and from a small regular file.
std::optional<json::Object> readInfo(const std::string& bundlePath) {
  std::string text;
  if (!isRealFolder(bundlePath) || !isRealFolder(bundlePath + kContentsFolder) ||
      readWholeFile(bundlePath + kInfoFile, text, kMaxInfoBytes) != 0) {
    return std::nullopt;
  }
  auto value = json::parse(text);
  if (!value || !value->as<json::Object>()) return std::nullopt;
  return *value->as<json::Object>();
}

std::optional<std::string> textValue(const std::optional<json::Object>& info, const char* key) {
  if (!info) return std::nullopt;
  const auto it = info->find(key);
  if (it == info->end() || !it->second.as<std::string>()) return std::nullopt;
  return *it->second.as<std::string>();
}

// The bundle around an executable at ".../Name.app/Contents/Linux/<executable>".
std::optional<std::string> bundleAround(const std::string& executablePath) {
  const std::string folder = std::filesystem::path(executablePath).parent_path().string();
  const std::string suffix = std::string("/") + kExecutableFolder;
  if (!folder.ends_with(suffix)) return std::nullopt;
  const std::string bundle = folder.substr(0, folder.size() - suffix.size());
  if (!bundle.ends_with(kBundleSuffix) || !readInfo(bundle)) return std::nullopt;
  return bundle;
}

std::string runningExecutable() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The path is already resolved (/proc/self/exe), so no link or ".." leads out of the prefix.
bool isUnderPackageManagerPrefix(const std::string& executablePath) {
  return executablePath.starts_with(kPackageManagerPrefix) && !executablePath.starts_with(kAdministratorPrefix);
}

// A plain file name that the relaunch line may hold unquoted inside its double quotes.
bool isPlainName(const std::string& name) {
  return !name.empty() && name.front() != '.' && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

}  // namespace

LinuxBundles::LinuxBundles(std::string buildIdentifier, std::string buildShortVersion)
    : LinuxBundles(std::move(buildIdentifier), std::move(buildShortVersion), runningExecutable()) {}

LinuxBundles::LinuxBundles(std::string buildIdentifier, std::string buildShortVersion,
                           const std::string& executablePath)
    : identifier_(std::move(buildIdentifier)),
      shortVersion_(std::move(buildShortVersion)),
      bundlePath_(bundleAround(executablePath)),
      packageManaged_(isUnderPackageManagerPrefix(executablePath)) {
  if (bundlePath_) {
    const auto info = readInfo(*bundlePath_);
    identifier_ = textValue(info, "CFBundleIdentifier");
    shortVersion_ = textValue(info, "CFBundleShortVersionString");
  }
}

std::optional<std::string> LinuxBundles::bundleIdentifier(const std::string& path) const {
  return textValue(readInfo(path), "CFBundleIdentifier");
}

std::optional<std::string> LinuxBundles::bundleShortVersion(const std::string& path) const {
  return textValue(readInfo(path), "CFBundleShortVersionString");
}

std::optional<platform::InstallCommands> LinuxBundles::installCommands(const std::string& newBundlePath) const {
  const auto executable = textValue(readInfo(newBundlePath), "CFBundleExecutable");
  // The digest of the manifest just verified: the copy that administrator rights install is
  // checked against it, file by file.
  const auto manifestDigest = storedManifestDigest(newBundlePath);
  if (!executable || !isPlainName(*executable) || !manifestDigest) return std::nullopt;
  return platform::InstallCommands{
      "/usr/bin/pkexec /bin/bash -c '" + std::string(kPrivilegedInstall) +
          "' quorrel-update \"$OLD_APP\" \"$NEW_APP\" " + *manifestDigest,
      std::nullopt,
      "/usr/bin/setsid -f \"$OLD_APP/" + std::string(kExecutableFolder) + "/" + *executable +
          "\" >/dev/null 2>&1 </dev/null"};
}

}  // namespace quorrel::linux_backend
