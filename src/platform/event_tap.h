#pragma once

namespace quorrel::platform {

// The accessibility trust check and keyboard event taps on a thread of their own.
class EventTaps {
 public:
  virtual ~EventTaps() = default;
};

}  // namespace quorrel::platform
