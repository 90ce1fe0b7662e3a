#include "platform/linux/audio/realtime_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>

namespace quorrel::linux_backend {
namespace {

// RealtimeKit grants real time only to a thread whose process caps its real-time CPU time, so
// that a runaway thread is stopped by the kernel instead of freezing the machine.
constexpr rlim_t kRealtimeCpuLimitUsec = 200000;

bool setFifo(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

// Raises the soft real-time priority limit to `priority` where the hard limit allows it.
bool raisePriorityLimit(int priority) {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return false;
  const auto wanted = static_cast<rlim_t>(priority);
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return setrlimit(RLIMIT_RTPRIO, &limit) == 0;
}

bool capRealtimeCpu() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kRealtimeCpuLimitUsec) return false;
  limit.rlim_cur = kRealtimeCpuLimitUsec;
  limit.rlim_max = kRealtimeCpuLimitUsec;
  return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

bool askRealtimeKit(int priority) {
  if (!capRealtimeCpu()) return false;
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int result = sd_bus_call_method(bus, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                        "org.freedesktop.RealtimeKit1", "MakeThreadRealtime", &error, nullptr, "tu",
                                        static_cast<std::uint64_t>(gettid()), static_cast<std::uint32_t>(priority));
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return result >= 0;
}

}  // namespace

RealtimeGrant makeCurrentThreadRealtime(int priority) {
  if (setFifo(priority)) return RealtimeGrant::scheduler;
  if (raisePriorityLimit(priority) && setFifo(priority)) return RealtimeGrant::scheduler;
  if (askRealtimeKit(priority)) return RealtimeGrant::realtimeKit;
  return RealtimeGrant::none;
}

}  // namespace quorrel::linux_backend
