#include "platform/support/night_light_stand_in.h"

#include <systemd/sd-bus.h>

#include <cmath>
#include <stdexcept>

#include "platform/linux/display/mutter_display_config.h"
#include "platform/linux/display/session_bus.h"

namespace quorrel::test_support {
namespace {

constexpr const char* kColorBusName = "org.gnome.SettingsDaemon.Color";
constexpr const char* kColorObjectPath = "/org/gnome/SettingsDaemon/Color";

std::vector<std::uint16_t> scaledRamp(std::size_t size, double factor) {
  std::vector<std::uint16_t> ramp(size);
  for (std::size_t i = 0; i < size; ++i) ramp[i] = std::uint16_t(std::lround(double(i) / double(size - 1) * factor * 65535));
  return ramp;
}

}  // namespace

NightLightStandIn::NightLightStandIn(const std::string& busAddress)
    : bus_(linux_backend::openSessionBus(busAddress)), mutter_(busAddress) {
  if (!bus_ || sd_bus_request_name(bus_, kColorBusName, 0) < 0) throw std::runtime_error("the colour stand-in got no bus name");
}

NightLightStandIn::~NightLightStandIn() { sd_bus_flush_close_unref(bus_); }

linux_backend::GammaRamp NightLightStandIn::warmRamp(std::size_t size, double red, double green, double blue) {
  return {scaledRamp(size, red), scaledRamp(size, green), scaledRamp(size, blue)};
}

bool NightLightStandIn::setTemperature(unsigned kelvin, double red, double green, double blue) {
  const auto resources = mutter_.resources();
  if (!resources) return false;
  bool written = true;
  for (const linux_backend::MutterCrtc& crtc : resources->crtcs) {
    if (crtc.currentMode < 0) continue;
    const auto shown = mutter_.crtcGamma(resources->serial, crtc.id);
    if (!shown) return false;
    const std::size_t size = shown->red.size();
    written = mutter_.setCrtcGamma(resources->serial, crtc.id, warmRamp(size, red, green, blue)) == 0 && written;
  }
  // PropertiesChanged of org.gnome.SettingsDaemon.Color: Temperature, nothing invalidated.
  sd_bus_message* signal = nullptr;
  int status = sd_bus_message_new_signal(bus_, &signal, kColorObjectPath, "org.freedesktop.DBus.Properties",
                                         "PropertiesChanged");
  if (status >= 0) status = sd_bus_message_append(signal, "sa{sv}as", kColorBusName, 1, "Temperature", "u", kelvin, 0);
  if (status >= 0) status = sd_bus_send(bus_, signal, nullptr);
  sd_bus_message_unref(signal);
  sd_bus_flush(bus_);
  return written && status >= 0;
}

}  // namespace quorrel::test_support
