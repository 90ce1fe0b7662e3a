#include "platform/support/server_thread_realtime.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace quorrel::test_support {
namespace {

// How soon a new server thread is promoted. A desktop's RealtimeKit answers at once; here a new
// sink's thread may spend its first tenth of a second, while it starts, in the normal class.
constexpr auto kScanInterval = std::chrono::milliseconds(100);

}  // namespace

ServerThreadRealtime::ServerThreadRealtime(pid_t process, int priority, int mainThreadNice)
    : process_(process), priority_(priority), mainThreadNice_(mainThreadNice), thread_([this] { run(); }) {}

ServerThreadRealtime::~ServerThreadRealtime() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ServerThreadRealtime::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    lock.unlock();
    promoteNewThreads();
    lock.lock();
    wake_.wait_for(lock, kScanInterval, [this] { return stop_; });
  }
}

void ServerThreadRealtime::promoteNewThreads() {
  const std::string tasks = "/proc/" + std::to_string(process_) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (!directory) return;
  while (const dirent* entry = readdir(directory)) {
    const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
    if (thread <= 0) continue;
    if (thread == process_) {
      if (getpriority(PRIO_PROCESS, static_cast<id_t>(thread)) != mainThreadNice_)
        setpriority(PRIO_PROCESS, static_cast<id_t>(thread), mainThreadNice_);
      continue;
    }
    if ((sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO) continue;
    sched_param param{};
    param.sched_priority = priority_;
    sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
  }
  closedir(directory);
}

}  // namespace quorrel::test_support
