#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorrel::linux_backend {

// The names in a folder, sorted, without "." and ".."; nullopt when it cannot be read.
std::optional<std::vector<std::string>> folderNames(const std::string& folder);

// True when `path` is a folder itself, not a link to one.
bool isRealFolder(const std::string& path);

}  // namespace quorrel::linux_backend
