#include "platform/linux/system/status_notifier_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace quorrel::linux_backend {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";
// A watcher that hangs must not hang the one who asks.
constexpr std::uint64_t kAnswerMicroseconds = 250'000;
// The watcher's name changing owner, and the watcher's own signals of hosts.
constexpr const char* kOwnerChangedMatch =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.kde.StatusNotifierWatcher'";
constexpr const char* kWatcherSignalsMatch = "type='signal',interface='org.kde.StatusNotifierWatcher'";

bool askHost(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int registered = 0;
  const int result =
      sd_bus_get_property_trivial(bus, kWatcherName, kWatcherPath, kWatcherName, kHostProperty, &error, 'b', &registered);
  sd_bus_error_free(&error);
  return result >= 0 && registered != 0;
}

int markChanged(sd_bus_message*, void* changed, sd_bus_error*) {
  *static_cast<bool*>(changed) = true;
  return 0;
}

}  // namespace

bool hasStatusNotifierHost() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_set_method_call_timeout(bus, kAnswerMicroseconds);
  const bool answer = askHost(bus);
  sd_bus_flush_close_unref(bus);
  return answer;
}

StatusNotifierHostWatch::StatusNotifierHostWatch() {
  // The one answer waited for, so that the launch knows whether there is a tray.
  hasHost_.store(hasStatusNotifierHost(), std::memory_order_relaxed);
  stopDescriptor_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopDescriptor_ >= 0) thread_ = std::thread([this] { follow(); });
}

StatusNotifierHostWatch::~StatusNotifierHostWatch() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!write(stopDescriptor_, &one, sizeof one);
    thread_.join();
  }
  if (stopDescriptor_ >= 0) close(stopDescriptor_);
}

void StatusNotifierHostWatch::follow() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return;
  sd_bus_set_method_call_timeout(bus, kAnswerMicroseconds);
  bool changed = false;
  if (sd_bus_add_match(bus, nullptr, kOwnerChangedMatch, markChanged, &changed) < 0 ||
      sd_bus_add_match(bus, nullptr, kWatcherSignalsMatch, markChanged, &changed) < 0) {
    sd_bus_flush_close_unref(bus);
    return;
  }
  // Asked again now that the signals are followed, so that no change falls between.
  hasHost_.store(askHost(bus), std::memory_order_relaxed);
  for (;;) {
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) break;
    if (processed > 0) continue;
    if (changed) {
      changed = false;
      hasHost_.store(askHost(bus), std::memory_order_relaxed);
      continue;
    }
    std::uint64_t timeout = UINT64_MAX;
    (void)sd_bus_get_timeout(bus, &timeout);
    int waitMilliseconds = -1;
    if (timeout != UINT64_MAX) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const std::uint64_t nowMicroseconds = std::uint64_t(now.tv_sec) * 1'000'000 + std::uint64_t(now.tv_nsec) / 1000;
      waitMilliseconds = timeout > nowMicroseconds ? int((timeout - nowMicroseconds + 999) / 1000) : 0;
    }
    pollfd descriptors[] = {{sd_bus_get_fd(bus), short(sd_bus_get_events(bus)), 0}, {stopDescriptor_, POLLIN, 0}};
    if (poll(descriptors, 2, waitMilliseconds) < 0 && errno != EINTR) break;
    if (descriptors[1].revents & POLLIN) break;
  }
  sd_bus_flush_close_unref(bus);
}

}  // namespace quorrel::linux_backend
