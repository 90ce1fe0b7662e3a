#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorrel::test_support {

// What RealtimeKit does for a sound server on a desktop, for a test server that cannot get it
// itself (PulseAudio drops its capabilities after start, and no RealtimeKit runs here): every
// thread of the process but its main one is put into SCHED_FIFO at the given priority, soon
// after it appears (the server starts an I/O thread per sink), and the main thread, which
// carries the clients' audio to and from those threads, gets the high priority (nice level) a
// desktop grants it. Needs CAP_SYS_NICE; without it the threads stay as they are. Stops when
// destroyed.
class ServerThreadRealtime {
 public:
  ServerThreadRealtime(pid_t process, int priority, int mainThreadNice);
  ~ServerThreadRealtime();
  ServerThreadRealtime(const ServerThreadRealtime&) = delete;
  ServerThreadRealtime& operator=(const ServerThreadRealtime&) = delete;

 private:
  void run();
  void promoteNewThreads();

  pid_t process_;
  int priority_;
  int mainThreadNice_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quorrel::test_support
