#include "platform/linux/display/logind_sleep_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>

namespace quorrel::linux_backend {
namespace {

int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
  int sleeping = 0;
  if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
  if (!sleeping) (*static_cast<std::function<void()>*>(userdata))();
  return 0;
}

}  // namespace

LogindSleepWatch::LogindSleepWatch(std::function<void()> onWake) : onWake_(std::move(onWake)) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return;
  if (sd_bus_match_signal(bus, nullptr, "org.freedesktop.login1", "/org/freedesktop/login1",
                          "org.freedesktop.login1.Manager", "PrepareForSleep", onPrepareForSleep, &onWake_) < 0 ||
      pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    sd_bus_flush_close_unref(bus);
    return;
  }
  listening_ = true;
  thread_ = std::thread(&LogindSleepWatch::run, this, bus);
}

LogindSleepWatch::~LogindSleepWatch() {
  if (!thread_.joinable()) return;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wakePipe_[1], &byte, 1);
  thread_.join();
  close(wakePipe_[0]);
  close(wakePipe_[1]);
}

void LogindSleepWatch::run(void* opaqueBus) {
  auto* bus = static_cast<sd_bus*>(opaqueBus);
  for (;;) {
    int processed = 0;
    while ((processed = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (processed < 0) break;  // The bus went away.
    std::uint64_t timeoutUsec = 0;
    int timeoutMs = -1;
    if (sd_bus_get_timeout(bus, &timeoutUsec) > 0 && timeoutUsec != UINT64_MAX) timeoutMs = 1000;
    pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {wakePipe_[0], POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) < 0) continue;
    if (fds[1].revents) break;
  }
  sd_bus_flush_close_unref(bus);
}

}  // namespace quorrel::linux_backend
