#include "interfaces/key_routing_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorrel {
namespace {

TEST(AtomicRoutingBox, FreshBoxAndPartialUpdates) {
  AtomicRoutingBox box;
  EXPECT_EQ(box.read(), KeyRoutingSnapshot{});

  box.update([](KeyRoutingSnapshot& s) {
    s.hasExternalDisplay = true;
    s.syncAllDisplays = true;
    s.builtInDisplayBounds = Rect{0, 0, 1512, 982};
  });
  box.update([](KeyRoutingSnapshot& s) { s.isControllingVolume = true; });

  const KeyRoutingSnapshot s = box.read();
  EXPECT_TRUE(s.hasExternalDisplay);
  EXPECT_TRUE(s.syncAllDisplays);
  EXPECT_TRUE(s.isControllingVolume);
  EXPECT_EQ(s.builtInDisplayBounds, (Rect{0, 0, 1512, 982}));
}

// Each update writes every field from one counter; a reader that ever sees fields from two
// different updates has seen half of one.
TEST(AtomicRoutingBox, ReadNeverSeesHalfAnUpdate) {
  AtomicRoutingBox box;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= 200000; ++i) {
      box.update([i](KeyRoutingSnapshot& s) {
        const bool odd = (i % 2) != 0;
        s.hasExternalDisplay = odd;
        s.syncAllDisplays = odd;
        s.isControllingVolume = odd;
        const double v = static_cast<double>(i);
        s.builtInDisplayBounds = Rect{v, v, v, v};
      });
    }
    done = true;
  });

  long long reads = 0;
  while (!done || reads < 1000) {
    const KeyRoutingSnapshot s = box.read();
    ++reads;
    if (!s.builtInDisplayBounds) {
      ASSERT_FALSE(s.hasExternalDisplay || s.syncAllDisplays || s.isControllingVolume);
      continue;
    }
    const Rect r = *s.builtInDisplayBounds;
    ASSERT_TRUE(r.x == r.y && r.y == r.width && r.width == r.height);
    const bool odd = (static_cast<long long>(r.x) % 2) != 0;
    ASSERT_EQ(s.hasExternalDisplay, odd);
    ASSERT_EQ(s.syncAllDisplays, odd);
    ASSERT_EQ(s.isControllingVolume, odd);
  }
  writer.join();
}

}  // namespace
}  // namespace quorrel
