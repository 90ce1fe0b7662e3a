#pragma once

#include "base/dispatch.h"

namespace quorrel {

// The queue that plays the main thread's role in this process. A dispatcher installs its main
// queue for its lifetime (the virtual one included: there the test body counts as the main
// thread); entries bound to the main thread check against it. Any thread.
class MainQueueInstallation {
 public:
  explicit MainQueueInstallation(const Queue& mainQueue);
  ~MainQueueInstallation();
  MainQueueInstallation(const MainQueueInstallation&) = delete;
  MainQueueInstallation& operator=(const MainQueueInstallation&) = delete;

 private:
  const Queue* installed_;
};

// True on the installed main queue, and anywhere while none is installed.
bool isOnMainQueue();

// Ends the program with a report naming `entry` when called off the main queue.
void checkOnMainQueue(const char* entry);

// Ends the program with a report naming `entry` when not called on `queue`.
void checkOnQueue(const Queue& queue, const char* entry);

}  // namespace quorrel

// Sequence checks: active where QUORREL_DEBUG_ASSERTS is set (the debug, asan and tsan builds),
// nothing in release builds. Put them at the top of every entry that one queue owns.
#if defined(QUORREL_DEBUG_ASSERTS) && QUORREL_DEBUG_ASSERTS
#define QUORREL_CHECK_MAIN_QUEUE() ::quorrel::checkOnMainQueue(__func__)
#define QUORREL_CHECK_QUEUE(queue) ::quorrel::checkOnQueue((queue), __func__)
#else
#define QUORREL_CHECK_MAIN_QUEUE() ((void)0)
#define QUORREL_CHECK_QUEUE(queue) ((void)(queue))
#endif
