#pragma once

#include <chrono>
#include <thread>

namespace quorrel::test_support {

// For tests that watch real threads, processes or servers: evaluates `condition` every `poll`
// until it holds or `timeout` has passed, and once more at the deadline. True when it held.
template <class Condition>
bool waitUntil(Condition&& condition, std::chrono::duration<double> timeout,
               std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(poll);
  }
  return condition();
}

}  // namespace quorrel::test_support
