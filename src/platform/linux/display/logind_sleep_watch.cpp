#include "platform/linux/display/logind_sleep_watch.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "platform/linux/display/session_bus.h"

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

void LogindSleepWatch::run(void* bus) { serveBusUntilWoken(static_cast<sd_bus*>(bus), wakePipe_[0]); }

}  // namespace quorrel::linux_backend
