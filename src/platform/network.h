#pragma once

namespace quorrel::platform {

// HTTP requests and file downloads.
class Network {
 public:
  virtual ~Network() = default;
};

}  // namespace quorrel::platform
