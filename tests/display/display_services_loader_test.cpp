#include "display/display_services_loader.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/virtual_dispatch.h"
#include "platform/sim/display/sim_displays.h"

namespace quorrel {
namespace {

struct LoaderTest : ::testing::Test {
  VirtualDispatcher dispatch;
  sim::SimDisplays displays{dispatch};
  DisplayServicesLoader loader{displays};
};

TEST_F(LoaderTest, ReadsAndWritesThroughTheLibraryOpenedOnce) {
  displays.setBacklightLevel(1, 0.4f);
  const auto reading = loader.readBuiltInBrightness(1, 0.8f);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->status, 0);
  EXPECT_EQ(reading->level, 0.4f);

  loader.writeBuiltInBrightness(1, 0.25);
  EXPECT_EQ(displays.backlightLevel(1), 0.25f);
  loader.writeBuiltInBrightness(1, 0.5);
  EXPECT_EQ(displays.backlightLibraryOpenCount(), 1);
}

TEST_F(LoaderTest, FailedReadReportsItsStatusAndKeepsTheStartValue) {
  displays.setBacklightLevel(1, 0.4f);
  displays.setBacklightReadStatus(-536870212);
  const auto reading = loader.readBuiltInBrightness(1, 0.7f);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->status, -536870212);
  EXPECT_EQ(reading->level, 0.7f);
}

TEST_F(LoaderTest, AbsentLibraryIsUnavailableAndNotRetried) {
  displays.setBacklightLibraryPresent(false);
  EXPECT_FALSE(loader.readBuiltInBrightness(1, 0.8f));
  loader.writeBuiltInBrightness(1, 0.3);
  EXPECT_EQ(displays.backlightWriteCount(), 0);

  displays.setBacklightLibraryPresent(true);
  EXPECT_FALSE(loader.isReadAvailable());
  EXPECT_EQ(displays.backlightLibraryOpenCount(), 1);
}

TEST_F(LoaderTest, EachSymbolIsLookedUpOnItsOwn) {
  displays.setBacklightSymbolMissing(DisplayServicesLoader::kWriteSymbol, true);
  displays.setBacklightLevel(1, 0.4f);
  EXPECT_TRUE(loader.readBuiltInBrightness(1, 0.8f));
  loader.writeBuiltInBrightness(1, 0.3);
  EXPECT_EQ(displays.backlightLevel(1), 0.4f);
  // A symbol that turns up later is not looked up again.
  displays.setBacklightSymbolMissing(DisplayServicesLoader::kWriteSymbol, false);
  loader.writeBuiltInBrightness(1, 0.3);
  EXPECT_EQ(displays.backlightWriteCount(), 0);
}

// Real threads: the discovery queue and the main thread may ask first at the same moment.
TEST_F(LoaderTest, ConcurrentFirstRequestsOpenTheLibraryOnce) {
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    DisplayServicesLoader fresh{displays};
    const int before = displays.backlightLibraryOpenCount();
    std::atomic<bool> go{false};
    auto reader = [&] {
      while (!go.load()) std::this_thread::yield();
      EXPECT_TRUE(fresh.readBuiltInBrightness(1, 0.8f));
    };
    std::thread a(reader);
    std::thread b(reader);
    std::thread c([&] {
      while (!go.load()) std::this_thread::yield();
      fresh.writeBuiltInBrightness(2, 0.5);
    });
    go.store(true);
    a.join();
    b.join();
    c.join();
    ASSERT_EQ(displays.backlightLibraryOpenCount() - before, 1) << "round " << round;
  }
}

}  // namespace
}  // namespace quorrel
