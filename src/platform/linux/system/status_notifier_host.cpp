#include "platform/linux/system/status_notifier_host.h"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace quorrel::linux_backend {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";
// The question is asked on the main thread; a watcher that hangs must not hang the program.
constexpr std::uint64_t kAnswerMicroseconds = 250'000;

}  // namespace

bool hasStatusNotifierHost() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_set_method_call_timeout(bus, kAnswerMicroseconds);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int registered = 0;
  const int result =
      sd_bus_get_property_trivial(bus, kWatcherName, kWatcherPath, kWatcherName, kHostProperty, &error, 'b', &registered);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return result >= 0 && registered != 0;
}

}  // namespace quorrel::linux_backend
