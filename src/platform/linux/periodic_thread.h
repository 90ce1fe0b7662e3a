#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quorrel::linux_backend {

// Runs a task on a thread of its own every `intervalSeconds` and soon after each `poke`, until
// the object is destroyed (which waits for a running task to end).
class PeriodicThread {
 public:
  PeriodicThread(std::string threadName, double intervalSeconds, std::function<void()> task);
  ~PeriodicThread();
  PeriodicThread(const PeriodicThread&) = delete;
  PeriodicThread& operator=(const PeriodicThread&) = delete;

  // Asks for a run now. Any thread.
  void poke();

 private:
  void run(std::string threadName);

  const double intervalSeconds_;
  std::function<void()> task_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool poked_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorrel::linux_backend
