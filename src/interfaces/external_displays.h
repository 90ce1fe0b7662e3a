#pragma once

#include <cstdint>
#include <vector>

namespace quorrel {

// The identifiers of the external (not built-in) displays in the display controller's list
// order, for subsystems that only need to know where an indicator belongs. Main thread.
class ExternalDisplayList {
 public:
  virtual ~ExternalDisplayList() = default;
  virtual std::vector<std::uint32_t> externalDisplayIDs() const = 0;
};

}  // namespace quorrel
