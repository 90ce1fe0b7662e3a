#include <gtest/gtest.h>

#include <chrono>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/thread_dispatch.h"
#include "base/virtual_dispatch.h"

namespace quorrel {
namespace {

TEST(VirtualDispatch, TasksRunInDueOrderOnlyWhenTimeAdvances) {
  VirtualDispatcher dispatch;
  auto setup = dispatch.makeSerialQueue("com.tovarek.quorrel.audio-setup");
  std::vector<std::string> order;

  dispatch.main().postAfter(std::chrono::milliseconds(350), [&] { order.push_back("popover"); });
  dispatch.main().postAfter(std::chrono::seconds(10), [&] { order.push_back("update"); });
  setup->post([&] {
    order.push_back("scan");
    dispatch.main().post([&] { order.push_back("publish"); });
  });

  dispatch.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"scan", "publish"}));
  dispatch.advance(0.34);
  EXPECT_EQ(order.size(), 2u);
  dispatch.advance(0.01);
  EXPECT_EQ(order.back(), "popover");
  EXPECT_DOUBLE_EQ(dispatch.now(), 0.35);
  dispatch.advance(20);
  EXPECT_EQ(order.back(), "update");
}

TEST(VirtualDispatch, CancelledWorkNeverRunsAndQueuesKnowWhenTheyAreCurrent) {
  VirtualDispatcher dispatch;
  auto queue = dispatch.makeSerialQueue("q");
  bool ran = false;
  WorkItem item = dispatch.main().postAfter(std::chrono::seconds(1), [&] { ran = true; });
  item.cancel();
  bool sawCurrent = false;
  queue->post([&] { sawCurrent = queue->isCurrent() && !dispatch.main().isCurrent(); });

  dispatch.advance(2.0);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(sawCurrent);
}

TEST(VirtualDispatch, RunUntilStopsAtTheFirstTaskAfterWhichTheConditionHolds) {
  VirtualDispatcher dispatch;
  auto setup = dispatch.makeSerialQueue("setup");
  std::vector<std::string> order;
  setup->post([&] {
    order.push_back("build");
    dispatch.main().post([&] { order.push_back("apply"); });
  });
  dispatch.main().post([&] { order.push_back("starting"); });

  EXPECT_TRUE(dispatch.runUntil([&] { return !order.empty() && order.back() == "starting"; }));
  EXPECT_EQ(order, (std::vector<std::string>{"build", "starting"}));
  EXPECT_FALSE(dispatch.runUntil([&] { return order.size() > 5; }));
  EXPECT_EQ(order, (std::vector<std::string>{"build", "starting", "apply"}));
}

TEST(VirtualDispatch, SemaphoreWaitRunsOtherQueuesAndHonoursTheDeadline) {
  VirtualDispatcher dispatch;
  auto setup = dispatch.makeSerialQueue("setup");

  // A quick teardown signals in time.
  auto quick = dispatch.makeSemaphore();
  setup->post([&] { quick->signal(); });
  EXPECT_TRUE(quick->wait(std::chrono::milliseconds(400)));

  // A teardown that takes five (virtual) seconds misses the deadline.
  auto slow = dispatch.makeSemaphore();
  setup->post([&] { setup->postAfter(std::chrono::seconds(5), [&] { slow->signal(); }); });
  const double start = dispatch.now();
  EXPECT_FALSE(slow->wait(std::chrono::milliseconds(400)));
  EXPECT_DOUBLE_EQ(dispatch.now() - start, 0.4);
}

TEST(VirtualDispatch, WeakWorkSkipsObjectsThatAreGone) {
  VirtualDispatcher dispatch;
  auto counter = std::make_shared<int>(0);
  dispatch.main().post(weakly(counter, [](int& c) { ++c; }));
  dispatch.runUntilIdle();
  EXPECT_EQ(*counter, 1);

  std::weak_ptr<int> watch = counter;
  dispatch.main().post(weakly(counter, [](int& c) { ++c; }));
  counter.reset();
  dispatch.runUntilIdle();
  EXPECT_TRUE(watch.expired());
}

TEST(ThreadDispatch, SerialQueueRunsInOrderAndDelayedWorkCanBeCancelled) {
  RunLoopQueue mainQueue("main");
  ThreadDispatcher dispatch(mainQueue);
  auto queue = dispatch.makeSerialQueue("com.tovarek.quorrel.test");
  std::vector<int> order;
  auto done = dispatch.makeSemaphore();
  std::atomic<bool> cancelledRan{false};

  WorkItem cancelled = queue->postAfter(std::chrono::milliseconds(50), [&] { cancelledRan = true; });
  cancelled.cancel();
  for (int i = 0; i < 100; ++i) queue->post([&order, i] { order.push_back(i); });
  queue->postAfter(std::chrono::milliseconds(100), [&] { done->signal(); });

  ASSERT_TRUE(done->wait(std::chrono::seconds(5)));
  EXPECT_FALSE(cancelledRan);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(ThreadDispatch, ASerialQueueReleasedByItsOwnTaskFinishesThatTaskSafely) {
  // An owner whose last reference goes with a task on its own queue, as a controller's does
  // when main lets go while a set-up task still holds it. Under AddressSanitizer a queue that
  // touched itself after such a task would be reported.
  struct Owner {
    std::shared_ptr<Queue> queue;
  };
  RunLoopQueue mainQueue("main");
  ThreadDispatcher dispatch(mainQueue);
  auto done = dispatch.makeSemaphore();
  for (int round = 0; round < 20; ++round) {
    auto owner = std::make_shared<Owner>();
    owner->queue = dispatch.makeSerialQueue("com.tovarek.quorrel.test");
    auto gate = dispatch.makeSemaphore();
    owner->queue->post([held = owner, gate]() mutable {
      ASSERT_TRUE(gate->wait(std::chrono::seconds(5)));
      held.reset();  // The last reference: the queue is destroyed here, on its own thread.
    });
    owner.reset();
    gate->signal();
    // A later queue's task runs, so the released thread had time to leave its loop.
    auto other = dispatch.makeSerialQueue("com.tovarek.quorrel.other");
    other->post([done] { done->signal(); });
    ASSERT_TRUE(done->wait(std::chrono::seconds(5)));
  }
}

TEST(ThreadDispatch, SemaphoreTimesOutWhenNeverSignalled) {
  ThreadSemaphore semaphore;
  EXPECT_FALSE(semaphore.wait(std::chrono::milliseconds(20)));
  semaphore.signal();
  EXPECT_TRUE(semaphore.wait(std::chrono::milliseconds(20)));
}

}  // namespace
}  // namespace quorrel
