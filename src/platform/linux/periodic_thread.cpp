#include "platform/linux/periodic_thread.h"

#include <pthread.h>

#include <chrono>

namespace quorrel::linux_backend {
namespace {
// Thread names are limited to 15 characters by the kernel.
constexpr std::size_t kMaxThreadNameLength = 15;
}  // namespace

PeriodicThread::PeriodicThread(std::string threadName, double intervalSeconds, std::function<void()> task)
    : intervalSeconds_(intervalSeconds), task_(std::move(task)) {
  thread_ = std::thread(&PeriodicThread::run, this, std::move(threadName));
}

PeriodicThread::~PeriodicThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void PeriodicThread::poke() {
  {
    std::lock_guard lock(mutex_);
    poked_ = true;
  }
  changed_.notify_all();
}

void PeriodicThread::run(std::string threadName) {
  pthread_setname_np(pthread_self(), threadName.substr(0, kMaxThreadNameLength).c_str());
  const auto interval = std::chrono::duration<double>(intervalSeconds_);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait_for(lock, interval, [this] { return poked_ || stopping_; });
    if (stopping_) return;
    poked_ = false;
    lock.unlock();
    task_();
    lock.lock();
  }
}

}  // namespace quorrel::linux_backend
