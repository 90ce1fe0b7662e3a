#include "platform/linux/x11/x_event_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace quorrel::linux_backend {
namespace {
// Thread names are limited to 15 characters by the kernel.
constexpr std::size_t kMaxThreadNameLength = 15;
}  // namespace

struct XEventThread::Readiness {
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  bool connected = false;
};

// Tasks for the thread, numbered in the order they were queued.
struct XEventThread::Tasks {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void(XDisplay&)>> queue;
  std::uint64_t queued = 0;
  std::uint64_t finished = 0;
  bool stopping = false;
  bool ended = false;
};

XEventThread::XEventThread(std::string displayName, std::string threadName, SetUp setUp, Handler handler)
    : readiness_(std::make_unique<Readiness>()), tasks_(std::make_unique<Tasks>()) {
  if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
  thread_ = std::thread(&XEventThread::run, this, std::move(displayName), std::move(threadName), std::move(setUp),
                        std::move(handler));
}

XEventThread::~XEventThread() {
  {
    std::lock_guard lock(tasks_->mutex);
    tasks_->stopping = true;
  }
  if (wakePipe_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(wakePipe_[1], &byte, 1);
  }
  thread_.join();
  for (int fd : wakePipe_)
    if (fd >= 0) close(fd);
}

bool XEventThread::waitUntilReady() {
  std::unique_lock lock(readiness_->mutex);
  readiness_->changed.wait(lock, [&] { return readiness_->ready; });
  return readiness_->connected;
}

bool XEventThread::runOnThread(std::function<void(XDisplay&)> task) {
  std::unique_lock lock(tasks_->mutex);
  if (tasks_->ended || tasks_->stopping || wakePipe_[1] < 0) return false;
  tasks_->queue.push_back(std::move(task));
  const std::uint64_t ticket = ++tasks_->queued;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wakePipe_[1], &byte, 1);
  tasks_->changed.wait(lock, [&] { return tasks_->finished >= ticket || tasks_->ended; });
  return tasks_->finished >= ticket;
}

bool XEventThread::runTasks(XDisplay& display) {
  char bytes[64];
  while (read(wakePipe_[0], bytes, sizeof bytes) > 0) {
  }
  std::unique_lock lock(tasks_->mutex);
  while (!tasks_->stopping && !tasks_->queue.empty()) {
    std::function<void(XDisplay&)> task = std::move(tasks_->queue.front());
    tasks_->queue.pop_front();
    lock.unlock();
    task(display);
    lock.lock();
    ++tasks_->finished;
    tasks_->changed.notify_all();
  }
  return !tasks_->stopping;
}

void XEventThread::end() {
  {
    std::lock_guard lock(tasks_->mutex);
    tasks_->ended = true;
  }
  tasks_->changed.notify_all();
}

void XEventThread::run(std::string displayName, std::string threadName, SetUp setUp, Handler handler) {
  pthread_setname_np(pthread_self(), threadName.substr(0, kMaxThreadNameLength).c_str());
  XDisplay display(displayName);
  if (display.isOpen()) setUp(display);
  {
    std::lock_guard lock(readiness_->mutex);
    readiness_->ready = true;
    readiness_->connected = display.isOpen() && wakePipe_[0] >= 0;
  }
  readiness_->changed.notify_all();
  if (!display.isOpen() || wakePipe_[0] < 0) return end();

  pollfd fds[2] = {{ConnectionNumber(display.get()), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  for (;;) {
    while (XPending(display.get()) > 0) {
      XEvent event;
      XNextEvent(display.get(), &event);
      handler(display, event);
    }
    // A closed or broken server connection: stop quietly (the main thread ends the program).
    if (display.isBroken()) return end();
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents && !runTasks(display)) return end();
    if (fds[0].revents & (POLLERR | POLLHUP)) return end();
  }
}

}  // namespace quorrel::linux_backend
