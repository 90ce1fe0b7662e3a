#pragma once

#include <memory>
#include <string>

#include "platform/linux/display/mutter_display_config.h"

struct sd_bus;

namespace quorrel::test_support {

// A stand-in for GNOME's colour service (gnome-settings-daemon's colour plugin, not installed
// here): it owns org.gnome.SettingsDaemon.Color on the given bus and, for a new colour
// temperature, does what the plugin does: writes a warm ramp to every CRTC through mutter's
// SetCrtcGamma, the whole ramp replacing whatever was there, then reports its Temperature
// property as changed. The warm ramp is linear, each channel scaled by the colour of the
// temperature (red, green, blue multipliers given by the test).
class NightLightStandIn {
 public:
  explicit NightLightStandIn(const std::string& busAddress);
  ~NightLightStandIn();
  NightLightStandIn(const NightLightStandIn&) = delete;
  NightLightStandIn& operator=(const NightLightStandIn&) = delete;

  // The warm ramp of `size` entries it writes for these multipliers.
  static linux_backend::GammaRamp warmRamp(std::size_t size, double red, double green, double blue);

  // Writes the warm ramp to every CRTC that shows a picture; false when a write failed.
  bool setTemperature(unsigned kelvin, double red, double green, double blue);

 private:
  sd_bus* bus_ = nullptr;
  linux_backend::MutterDisplayConfig mutter_;
};

}  // namespace quorrel::test_support
