#pragma once

namespace quorrel::platform {

// The audio hardware: devices, process taps, aggregate devices and I/O procedures.
class AudioHardware {
 public:
  virtual ~AudioHardware() = default;
};

}  // namespace quorrel::platform
