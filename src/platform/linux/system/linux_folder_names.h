#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorrel::linux_backend {

// The names in a folder, sorted, without "." and ".."; nullopt when it cannot be read.
std::optional<std::vector<std::string>> folderNames(const std::string& folder);

}  // namespace quorrel::linux_backend
