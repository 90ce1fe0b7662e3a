#pragma once

// The CPU that waking a thread costs on this machine, as a reference for a thread whose work is
// mostly being woken: a thread of the same scheduling class waits in poll() on an eventfd that
// another thread writes `wakesPerSecond` times a second; its own CPU over the window (from the
// scheduler's exact run time) is the floor that many wake-ups cost, before any work is done.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

namespace quorrel::bench {

// Exact seconds on a CPU of thread `tid` of this process.
inline double threadRunSeconds(pid_t tid) {
  std::ifstream schedstat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  double nanoseconds = 0;
  schedstat >> nanoseconds;
  return nanoseconds / 1e9;
}

// Percent of one core the waiting thread used; `fifoPriority` 0 for the normal class.
inline double wakeFloorCpuPercent(double wakesPerSecond, double seconds, int fifoPriority) {
  if (wakesPerSecond <= 0) return 0;
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) return -1;
  std::atomic<bool> stop{false};
  std::atomic<pid_t> waiterTid{0};
  std::thread waiter([&] {
    if (fifoPriority > 0) {
      sched_param param{};
      param.sched_priority = fifoPriority;
      pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
    waiterTid = static_cast<pid_t>(syscall(SYS_gettid));
    pollfd ready{wake, POLLIN, 0};
    std::uint64_t count = 0;
    while (!stop) {
      poll(&ready, 1, 100);
      (void)!read(wake, &count, sizeof count);
    }
  });
  while (waiterTid == 0) std::this_thread::yield();
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / wakesPerSecond));
  const double before = threadRunSeconds(waiterTid);
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  const std::uint64_t one = 1;
  while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
    next += period;
    std::this_thread::sleep_until(next);
    (void)!write(wake, &one, sizeof one);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double used = threadRunSeconds(waiterTid) - before;
  stop = true;
  (void)!write(wake, &one, sizeof one);
  waiter.join();
  close(wake);
  return 100.0 * used / wall;
}

}  // namespace quorrel::bench
