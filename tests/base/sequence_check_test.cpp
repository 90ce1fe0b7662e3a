#include "base/sequence_check.h"

#include <gtest/gtest.h>

#include <chrono>

#include <memory>

#include "base/published.h"
#include "base/thread_dispatch.h"
#include "base/virtual_dispatch.h"

namespace quorrel {
namespace {

TEST(SequenceCheck, InVirtualTimeTheTestBodyAndMainTasksAreTheMainQueue) {
  VirtualDispatcher dispatch;
  auto serial = dispatch.makeSerialQueue("serial");
  EXPECT_TRUE(dispatch.main().isCurrent());
  EXPECT_TRUE(isOnMainQueue());
  bool onMainInMainTask = false;
  bool onMainInSerialTask = true;
  dispatch.main().post([&] { onMainInMainTask = isOnMainQueue(); });
  serial->post([&] { onMainInSerialTask = isOnMainQueue() || dispatch.main().isCurrent(); });
  dispatch.runUntilIdle();
  EXPECT_TRUE(onMainInMainTask);
  EXPECT_FALSE(onMainInSerialTask);
}

TEST(SequenceCheck, TheLatestLiveDispatcherDecidesWhereverTheOthersEnd) {
  RunLoopQueue neverRun("never-run");
  auto first = std::make_unique<ThreadDispatcher>(neverRun);
  EXPECT_FALSE(isOnMainQueue());
  auto second = std::make_unique<VirtualDispatcher>();
  EXPECT_TRUE(isOnMainQueue());
  first.reset();  // An older dispatcher ending first leaves the newer one in place.
  EXPECT_TRUE(isOnMainQueue());
  auto third = std::make_unique<ThreadDispatcher>(neverRun);
  EXPECT_FALSE(isOnMainQueue());
  third.reset();
  EXPECT_TRUE(isOnMainQueue());
}

#if defined(QUORREL_DEBUG_ASSERTS) && QUORREL_DEBUG_ASSERTS

using SequenceCheckDeathTest = ::testing::Test;

TEST_F(SequenceCheckDeathTest, PublishedChangesOffTheMainQueueEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto offMain = [](auto change) {
    VirtualDispatcher dispatch;
    auto serial = dispatch.makeSerialQueue("com.tovarek.quorrel.audio-setup");
    Published<int> value(0);
    serial->post([&] { change(value); });
    dispatch.runUntilIdle();
  };
  EXPECT_DEATH(offMain([](Published<int>& v) { v.set(1); }), "set must run on the main queue");
  EXPECT_DEATH(offMain([](Published<int>& v) { v.modify([](int& i) { ++i; }); }),
               "modify must run on the main queue");
  EXPECT_DEATH(offMain([](Published<int>& v) { (void)v.subscribe([](const int&) {}); }),
               "subscribe must run on the main queue");
}

TEST_F(SequenceCheckDeathTest, AReadOnlyViewMaySubscribeOnlyOnTheMainQueueOfRealThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        RunLoopQueue mainQueue("main");
        ThreadDispatcher dispatch(mainQueue);
        Published<int> value(0);
        const Observable<int>& view = value;
        auto done = dispatch.makeSemaphore();
        dispatch.serialBackground().post([&] {
          (void)view.subscribe([](const int&) {});
          done->signal();
        });
        done->wait(std::chrono::seconds(10));
      },
      "subscribe must run on the main queue");
}

TEST_F(SequenceCheckDeathTest, AQueueCheckNamesTheQueue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  VirtualDispatcher dispatch;
  auto setup = dispatch.makeSerialQueue("com.tovarek.quorrel.audio-setup");
  EXPECT_DEATH(QUORREL_CHECK_QUEUE(*setup), "must run on com.tovarek.quorrel.audio-setup");
  bool passed = false;
  setup->post([&] {
    QUORREL_CHECK_QUEUE(*setup);
    passed = true;
  });
  dispatch.runUntilIdle();
  EXPECT_TRUE(passed);
}

#endif

}  // namespace
}  // namespace quorrel
