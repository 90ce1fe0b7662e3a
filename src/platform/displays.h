#pragma once

namespace quorrel::platform {

// Online displays, their registry metadata, the built-in backlight, transfer tables, reconfiguration and wake events.
class Displays {
 public:
  virtual ~Displays() = default;
};

}  // namespace quorrel::platform
