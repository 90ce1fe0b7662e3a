#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorrel::platform {

// The running process and new ones.
class Processes {
 public:
  virtual ~Processes() = default;

  // The running process's identifier. Any thread.
  virtual std::int64_t processIdentifier() const = 0;

  // Starts `executable` with `arguments` in a session of its own, so that it outlives this
  // program, and does not wait for it. 0 when it started, else a non-zero status. Main thread.
  virtual std::int32_t launchDetached(const std::string& executable,
                                      const std::vector<std::string>& arguments) = 0;
};

}  // namespace quorrel::platform
