#include "platform/linux/wayland/overlay/shm_buffer_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quorrel::linux_backend {
namespace {

TEST(ShmBufferLayout, BuffersFollowOneAnotherWithoutOverlapAndFillThePool) {
  const auto layout = shmBufferLayout(204, 204, 3);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->stride, 204 * 4);
  EXPECT_EQ(layout->bufferBytes, std::size_t(204 * 4 * 204));
  EXPECT_EQ(layout->poolBytes, 3 * layout->bufferBytes);
  for (int i = 0; i + 1 < layout->count; ++i) {
    EXPECT_EQ(layout->offsetOf(i) + layout->bufferBytes, layout->offsetOf(i + 1)) << i;
  }
  EXPECT_EQ(layout->offsetOf(layout->count - 1) + layout->bufferBytes, layout->poolBytes);
}

TEST(ShmBufferLayout, SizesTheProtocolCannotCarryAreRefused) {
  struct Case {
    int width, height, count;
  };
  // Not positive, a stride past 32 bits, a buffer past 32 bits, a pool past 32 bits.
  const Case refused[] = {{0, 10, 1},   {10, -1, 1}, {10, 10, 0}, {std::numeric_limits<int>::max() / 2, 1, 1},
                          {40000, 40000, 1}, {16384, 16384, 3}};
  for (const Case& c : refused) {
    EXPECT_FALSE(shmBufferLayout(c.width, c.height, c.count)) << c.width << "x" << c.height << "x" << c.count;
  }
  // The largest pool that still fits.
  const auto largest = shmBufferLayout(16384, 16384, 1);
  ASSERT_TRUE(largest);
  EXPECT_LE(largest->poolBytes, std::size_t(std::numeric_limits<std::int32_t>::max()));
}

}  // namespace
}  // namespace quorrel::linux_backend
