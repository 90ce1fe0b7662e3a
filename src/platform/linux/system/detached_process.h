#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorrel::linux_backend {

// Starts the program `argv[0]` (looked up on PATH) with exactly these arguments, no shell in
// between, and does not wait for it; a helper thread reaps it when it ends. 0 when the program
// was started, else the errno of the failure (ENOENT when it is not found).
std::int32_t startDetachedProcess(const std::vector<std::string>& argv);

}  // namespace quorrel::linux_backend
