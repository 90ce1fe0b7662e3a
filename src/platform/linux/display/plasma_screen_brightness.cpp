#include "platform/linux/display/plasma_screen_brightness.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorrel::linux_backend {
namespace {

constexpr double kChannelMaximum = std::numeric_limits<std::uint16_t>::max();

std::string displayPath(const std::string& dbusName) { return std::string(PlasmaScreenBrightness::kObjectPath) + "/" + dbusName; }

// The display's four properties in one call; nullopt when it fails.
std::optional<PlasmaDisplay> readDisplay(sd_bus* bus, const std::string& dbusName) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  PlasmaDisplay display;
  display.dbusName = dbusName;
  const std::string path = displayPath(dbusName);
  bool read = sd_bus_call_method(bus, PlasmaScreenBrightness::kBusName, path.c_str(), "org.freedesktop.DBus.Properties",
                                 "GetAll", &error, &reply, "s", PlasmaScreenBrightness::kDisplayInterface) >= 0 &&
              sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{sv}") >= 0;
  while (read && sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
    const char* key = nullptr;
    read = sd_bus_message_read(reply, "s", &key) >= 0;
    if (!read) break;
    int flag = 0;
    const char* text = nullptr;
    if (std::strcmp(key, "Label") == 0) {
      read = sd_bus_message_read(reply, "v", "s", &text) >= 0;
      if (read) display.label = text;
    } else if (std::strcmp(key, "IsInternal") == 0) {
      read = sd_bus_message_read(reply, "v", "b", &flag) >= 0;
      display.isInternal = flag != 0;
    } else if (std::strcmp(key, "MaxBrightness") == 0) {
      read = sd_bus_message_read(reply, "v", "i", &display.maxBrightness) >= 0;
    } else if (std::strcmp(key, "Brightness") == 0) {
      read = sd_bus_message_read(reply, "v", "i", &display.brightness) >= 0;
    } else {
      read = sd_bus_message_skip(reply, "v") >= 0;
    }
    read = read && sd_bus_message_exit_container(reply) >= 0;
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (!read || display.maxBrightness <= 0) return std::nullopt;
  return display;
}

bool endsWith(const std::string& text, const std::string& end) {
  return !end.empty() && text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

PlasmaScreenBrightness::PlasmaScreenBrightness(const std::string& busAddress) : bus_(openSessionBus(busAddress)) {
  // Nothing to read or to listen for where Plasma's service does not run.
  if (!bus_ || !hasOwner(bus_, kBusName)) return;
  reread();
  watch_ = std::make_unique<SessionBusSignalWatch>(
      busAddress,
      std::vector<SignalMatch>{{kBusName, kObjectPath, kInterface, "DisplayAdded"},
                               {kBusName, kObjectPath, kInterface, "DisplayRemoved"},
                               {kBusName, kObjectPath, kInterface, "BrightnessChanged"},
                               {kBusName, kObjectPath, kInterface, "BrightnessRangeChanged"}},
      [this](std::size_t) { reread(); });
}

PlasmaScreenBrightness::~PlasmaScreenBrightness() {
  watch_.reset();
  if (bus_) sd_bus_flush_close_unref(bus_);
}

bool PlasmaScreenBrightness::isRunning() const {
  std::lock_guard lock(callMutex_);
  return bus_ && hasOwner(bus_, kBusName);
}

void PlasmaScreenBrightness::reread() {
  std::vector<PlasmaDisplay> found;
  {
    std::lock_guard lock(callMutex_);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char** names = nullptr;
    if (sd_bus_get_property_strv(bus_, kBusName, kObjectPath, kInterface, "DisplaysDBusNames", &error, &names) >= 0) {
      for (char** name = names; name && *name; ++name) {
        if (auto display = readDisplay(bus_, *name)) found.push_back(std::move(*display));
        std::free(*name);
      }
      std::free(names);
    }
    sd_bus_error_free(&error);
  }
  std::lock_guard lock(displaysMutex_);
  displays_ = std::move(found);
}

std::vector<PlasmaDisplay> PlasmaScreenBrightness::displays() const {
  std::lock_guard lock(displaysMutex_);
  return displays_;
}

std::optional<PlasmaDisplay> PlasmaScreenBrightness::display(const std::string& dbusName) const {
  std::lock_guard lock(displaysMutex_);
  const auto it = std::find_if(displays_.begin(), displays_.end(), [&](const PlasmaDisplay& d) { return d.dbusName == dbusName; });
  if (it == displays_.end()) return std::nullopt;
  return *it;
}

int PlasmaScreenBrightness::setBrightness(const std::string& dbusName, std::int32_t value) {
  int status = -ENOTCONN;
  {
    std::lock_guard lock(callMutex_);
    if (!bus_) return status;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const std::string path = displayPath(dbusName);
    status = sd_bus_call_method(bus_, kBusName, path.c_str(), kDisplayInterface, "SetBrightness", &error, nullptr, "iu",
                                value, kSuppressIndicator);
    sd_bus_error_free(&error);
    if (status >= 0) {
      if (auto display = readDisplay(bus_, dbusName)) {
        std::lock_guard displaysLock(displaysMutex_);
        for (PlasmaDisplay& known : displays_) {
          if (known.dbusName == dbusName) known = *display;
        }
      }
    }
  }
  return status < 0 ? status : 0;
}

PlasmaBrightnessChannel::PlasmaBrightnessChannel(std::shared_ptr<PlasmaScreenBrightness> service, std::string dbusName,
                                                 Queue& queue)
    : service_(std::move(service)), dbusName_(std::move(dbusName)), queue_(queue) {}

void PlasmaBrightnessChannel::readBrightness(ReadDone done) {
  using platform::DdcStatus;
  if (closed_) return queue_.post([done = std::move(done)] { done(DdcStatus::closed, {}); });
  const auto display = service_->display(dbusName_);
  if (!display) return queue_.post([done = std::move(done)] { done(DdcStatus::busGone, {}); });
  // A level of a finer scale than the channel's is brought into it.
  const double scale = display->maxBrightness > kChannelMaximum ? kChannelMaximum / display->maxBrightness : 1.0;
  const platform::DdcLevel level{std::uint16_t(std::lround(std::clamp(display->brightness, 0, display->maxBrightness) * scale)),
                                 std::uint16_t(std::lround(display->maxBrightness * scale))};
  queue_.post([done = std::move(done), level] { done(DdcStatus::ok, level); });
}

void PlasmaBrightnessChannel::writeBrightness(std::uint16_t value, WriteDone done) {
  using platform::DdcStatus;
  if (closed_) return queue_.post([done = std::move(done)] { done(DdcStatus::closed); });
  const auto display = service_->display(dbusName_);
  if (!display) return queue_.post([done = std::move(done)] { done(DdcStatus::busGone); });
  const double scale = display->maxBrightness > kChannelMaximum ? display->maxBrightness / kChannelMaximum : 1.0;
  const auto target = std::int32_t(std::lround(std::min<double>(value * scale, display->maxBrightness)));
  const DdcStatus status = service_->setBrightness(dbusName_, target) == 0 ? DdcStatus::ok : DdcStatus::noAnswer;
  queue_.post([done = std::move(done), status] { done(status); });
}

std::optional<PlasmaDisplay> plasmaDisplayFor(const std::vector<PlasmaDisplay>& displays, const std::string& connector,
                                              const std::string& productName, bool onlyExternalOutput) {
  for (const PlasmaDisplay& d : displays) {
    if (d.label == connector) return d;
  }
  for (const PlasmaDisplay& d : displays) {
    if (!d.isInternal && endsWith(d.label, productName)) return d;
  }
  const auto external = std::count_if(displays.begin(), displays.end(), [](const PlasmaDisplay& d) { return !d.isInternal; });
  if (onlyExternalOutput && external == 1) {
    return *std::find_if(displays.begin(), displays.end(), [](const PlasmaDisplay& d) { return !d.isInternal; });
  }
  return std::nullopt;
}

}  // namespace quorrel::linux_backend
