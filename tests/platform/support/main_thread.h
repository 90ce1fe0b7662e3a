#pragma once

#include <chrono>
#include <functional>
#include <future>

#include "base/thread_dispatch.h"
#include "support/wait_until.h"

namespace quorrel::test_support {

// A main queue on a thread of its own, as the application's event loop would be, with the
// test thread handing work to it and waiting for conditions that only the main thread may read.
class MainThread {
 public:
  ThreadQueue queue{"main"};
  ThreadDispatcher dispatcher{queue};

  // Runs `fn` on the main thread and returns its result.
  template <class Fn>
  auto run(Fn fn) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    queue.post([&task] { task(); });
    return result.get();
  }

  // Evaluates `condition` on the main thread until it holds or `timeout` has passed.
  bool waitUntil(const std::function<bool()>& condition, Duration timeout = std::chrono::seconds(10)) {
    return test_support::waitUntil([&] { return run(condition); }, timeout, std::chrono::milliseconds(20));
  }
  bool waitUntil(const std::function<bool()>& condition, double seconds) {
    return waitUntil(condition, Duration(seconds));
  }

  // Lets every task already posted to the global queue, then to the main queue, finish.
  void drain() {
    std::promise<void> done;
    dispatcher.serialBackground().post([&done] { done.set_value(); });
    done.get_future().wait();
    run([] { return 0; });
  }
};

}  // namespace quorrel::test_support
