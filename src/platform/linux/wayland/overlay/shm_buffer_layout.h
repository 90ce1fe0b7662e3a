#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorrel::linux_backend {

// How a pool of shared memory holds `count` buffers of 32-bit pixels, one after the other.
struct ShmBufferLayout {
  int width = 0;
  int height = 0;
  // Bytes a row.
  int stride = 0;
  // Bytes a buffer; buffer i starts at i × bufferBytes.
  std::size_t bufferBytes = 0;
  std::size_t poolBytes = 0;
  int count = 0;

  std::size_t offsetOf(int index) const { return std::size_t(index) * bufferBytes; }
};

// The layout for `count` buffers of `width` × `height` pixels; nullopt when a size is not
// positive or the pool would not fit the protocol's 32-bit sizes and offsets.
std::optional<ShmBufferLayout> shmBufferLayout(int width, int height, int count);

}  // namespace quorrel::linux_backend
