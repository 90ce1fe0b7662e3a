#include "platform/linux/wayland/overlay/shm_buffer_layout.h"

#include <limits>

namespace quorrel::linux_backend {

namespace {

constexpr std::int64_t kBytesPerPixel = 4;

}  // namespace

std::optional<ShmBufferLayout> shmBufferLayout(int width, int height, int count) {
  if (width <= 0 || height <= 0 || count <= 0) return std::nullopt;
  // wl_shm takes the pool size, offsets and strides as 32-bit signed integers.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  const std::int64_t stride = std::int64_t(width) * kBytesPerPixel;
  const std::int64_t bufferBytes = stride * height;
  if (stride > kLimit || bufferBytes > kLimit / count) return std::nullopt;
  ShmBufferLayout layout;
  layout.width = width;
  layout.height = height;
  layout.stride = int(stride);
  layout.bufferBytes = std::size_t(bufferBytes);
  layout.poolBytes = std::size_t(bufferBytes * count);
  layout.count = count;
  return layout;
}

}  // namespace quorrel::linux_backend
