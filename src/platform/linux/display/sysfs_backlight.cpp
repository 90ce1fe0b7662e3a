#include "platform/linux/display/sysfs_backlight.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

namespace quorrel::linux_backend {
namespace {

constexpr std::int32_t kStatusFailed = -1;

std::optional<long> readNumber(const std::filesystem::path& path) {
  std::ifstream in(path);
  long value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

}  // namespace

SysfsBacklight::SysfsBacklight(std::string root, LogindWriter logind)
    : root_(std::move(root)), logind_(logind ? std::move(logind) : LogindWriter(setBrightnessThroughLogind)) {}

std::optional<std::string> SysfsBacklight::device() const {
  std::error_code error;
  std::set<std::string> names;  // Sorted, so the choice does not depend on directory order.
  for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    const auto max = readNumber(entry.path() / "max_brightness");
    if (max && *max > 0 && readNumber(entry.path() / "brightness")) names.insert(name);
  }
  if (names.empty()) return std::nullopt;
  return *names.begin();
}

std::optional<double> SysfsBacklight::read() const {
  const auto name = device();
  if (!name) return std::nullopt;
  const std::filesystem::path directory = std::filesystem::path(root_) / *name;
  const auto max = readNumber(directory / "max_brightness");
  const auto raw = readNumber(directory / "brightness");
  if (!max || !raw || *max <= 0) return std::nullopt;
  return std::clamp(double(*raw) / double(*max), 0.0, 1.0);
}

std::int32_t SysfsBacklight::write(double level) const {
  const auto name = device();
  if (!name) return kStatusFailed;
  const std::filesystem::path directory = std::filesystem::path(root_) / *name;
  const auto max = readNumber(directory / "max_brightness");
  if (!max) return kStatusFailed;
  const double clamped = std::isnan(level) ? 1.0 : std::clamp(level, 0.0, 1.0);
  const auto raw = static_cast<std::uint32_t>(std::lround(clamped * double(*max)));
  const std::filesystem::path file = directory / "brightness";
  {
    std::ofstream out(file);
    if (out) {
      out << raw;
      out.flush();
      if (out) return 0;
    }
  }
  // Without write access (an unprivileged user) logind sets it for the session's seat.
  return logind_(*name, raw);
}

std::int32_t setBrightnessThroughLogind(const std::string& device, std::uint32_t raw) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return kStatusFailed;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int result = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                                        "org.freedesktop.login1.Session", "SetBrightness", &error, nullptr, "ssu",
                                        "backlight", device.c_str(), raw);
  sd_bus_error_free(&error);
  sd_bus_unref(bus);
  return result < 0 ? result : 0;
}

}  // namespace quorrel::linux_backend
