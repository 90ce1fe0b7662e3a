#include "base/sequence_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace quorrel {

namespace {

// Installations in the order they were made; the latest one that is still alive counts.
struct Installations {
  std::mutex mutex;
  std::vector<const Queue*> queues;
};

Installations& installations() {
  static Installations instance;
  return instance;
}

[[noreturn]] void reportWrongQueue(const char* entry, const char* expected) {
  std::fprintf(stderr, "Sequence check failed: %s must run on %s.\n", entry, expected);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

MainQueueInstallation::MainQueueInstallation(const Queue& mainQueue) : installed_(&mainQueue) {
  Installations& all = installations();
  std::lock_guard lock(all.mutex);
  all.queues.push_back(installed_);
}

MainQueueInstallation::~MainQueueInstallation() {
  Installations& all = installations();
  std::lock_guard lock(all.mutex);
  const auto it = std::find(all.queues.rbegin(), all.queues.rend(), installed_);
  if (it != all.queues.rend()) all.queues.erase(std::next(it).base());
}

bool isOnMainQueue() {
  Installations& all = installations();
  std::lock_guard lock(all.mutex);
  return all.queues.empty() || all.queues.back()->isCurrent();
}

void checkOnMainQueue(const char* entry) {
  if (!isOnMainQueue()) reportWrongQueue(entry, "the main queue");
}

void checkOnQueue(const Queue& queue, const char* entry) {
  if (!queue.isCurrent()) reportWrongQueue(entry, queue.label().c_str());
}

}  // namespace quorrel
