#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/display/gamma_ramp.h"

struct sd_bus;

namespace quorrel::linux_backend {

// One CRTC of mutter's display configuration.
struct MutterCrtc {
  // The id the gamma calls take.
  std::uint32_t id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // -1 when the CRTC shows nothing.
  std::int32_t currentMode = -1;
};

// One output (connector) of mutter's display configuration.
struct MutterOutput {
  // The window system's id of the output: the RandR output on X11, the DRM connector on KMS.
  std::int64_t windowSystemId = 0;
  // The index of its CRTC in the resources' list; -1 when it has none.
  std::int32_t currentCrtc = -1;
  // The connector's name ("DP-1").
  std::string name;
  bool primary = false;
};

struct MutterResources {
  // Changes with every change of the configuration; the gamma calls name the one they rely on.
  std::uint32_t serial = 0;
  std::vector<MutterCrtc> crtcs;
  std::vector<MutterOutput> outputs;
};

// A client of GNOME's compositor's display configuration service (org.gnome.Mutter.DisplayConfig
// on the session bus): its CRTCs and outputs, and their gamma ramps. Mutter honours the ramps on
// KMS and X11 CRTCs; it reports that in NightLightSupported. Reading a ramp where that is false
// has crashed mutter, so callers ask only once it said true. Every call blocks for the reply;
// any thread (the calls share one connection under a lock).
class MutterDisplayConfig {
 public:
  static constexpr const char* kBusName = "org.gnome.Mutter.DisplayConfig";
  static constexpr const char* kObjectPath = "/org/gnome/Mutter/DisplayConfig";
  static constexpr const char* kInterface = "org.gnome.Mutter.DisplayConfig";

  // `busAddress` empty: the user's session bus.
  explicit MutterDisplayConfig(const std::string& busAddress);
  ~MutterDisplayConfig();
  MutterDisplayConfig(const MutterDisplayConfig&) = delete;
  MutterDisplayConfig& operator=(const MutterDisplayConfig&) = delete;

  // Whether the service runs on the bus.
  bool isRunning() const;
  // The NightLightSupported property: whether the CRTCs take gamma ramps; nullopt when it could
  // not be read.
  std::optional<bool> nightLightSupported() const;
  // The configuration now; nullopt when the call fails.
  std::optional<MutterResources> resources() const;
  // The CRTC's ramp; nullopt when the call fails (a stale serial, an unknown CRTC).
  std::optional<GammaRamp> crtcGamma(std::uint32_t serial, std::uint32_t crtc) const;
  // Sets the CRTC's ramp; 0 on success, else a negative errno (a stale serial is refused).
  int setCrtcGamma(std::uint32_t serial, std::uint32_t crtc, const GammaRamp& ramp) const;

 private:
  mutable std::mutex mutex_;
  sd_bus* bus_ = nullptr;
};

}  // namespace quorrel::linux_backend
