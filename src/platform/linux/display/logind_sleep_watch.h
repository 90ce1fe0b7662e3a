#pragma once

#include <functional>
#include <thread>

namespace quorrel::linux_backend {

// Listens for logind's PrepareForSleep signal on the system bus, on a thread of its own, and
// calls `onWake` (on that thread) when it reports false: the machine has woken. Without a
// system bus it does nothing and reports no error.
class LogindSleepWatch {
 public:
  explicit LogindSleepWatch(std::function<void()> onWake);
  ~LogindSleepWatch();
  LogindSleepWatch(const LogindSleepWatch&) = delete;
  LogindSleepWatch& operator=(const LogindSleepWatch&) = delete;

  // True when the bus was reached and the signal is subscribed.
  bool isListening() const { return listening_; }

 private:
  void run(void* bus);

  std::function<void()> onWake_;
  bool listening_ = false;
  int wakePipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace quorrel::linux_backend
