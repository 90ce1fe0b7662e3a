#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "platform/ddc.h"
#include "platform/linux/display/session_bus.h"

struct sd_bus;

namespace quorrel::linux_backend {

// One display KDE Plasma's brightness service controls: a backlight, a DDC/CI monitor, or
// KWin's own dimming of an output without either.
struct PlasmaDisplay {
  // The name of its object under /org/kde/ScreenBrightness ("display0").
  std::string dbusName;
  // A user-visible name: "Built-in Screen", the EDID's vendor and product name, or the
  // connector's name.
  std::string label;
  bool isInternal = false;
  std::int32_t brightness = 0;
  std::int32_t maxBrightness = 0;
  bool operator==(const PlasmaDisplay&) const = default;
};

// A client of KDE Plasma's (6.2 and later) brightness service, org.kde.ScreenBrightness on the
// session bus, as PowerDevil publishes it: the display objects named in DisplaysDBusNames, each
// with Label, IsInternal, MaxBrightness and Brightness, and SetBrightness(brightness, flags).
// What the displays show is read at start and again whenever the service reports a display
// added or removed or a brightness changed (by the program, or by the user's own slider in
// Plasma's applet), so reads are answered from memory. Any thread.
class PlasmaScreenBrightness {
 public:
  static constexpr const char* kBusName = "org.kde.ScreenBrightness";
  static constexpr const char* kObjectPath = "/org/kde/ScreenBrightness";
  static constexpr const char* kInterface = "org.kde.ScreenBrightness";
  static constexpr const char* kDisplayInterface = "org.kde.ScreenBrightness.Display";
  // SetBrightness's flag that keeps Plasma's own indicator hidden: the program shows its own.
  static constexpr std::uint32_t kSuppressIndicator = 0x1;

  // `busAddress` empty: the user's session bus.
  explicit PlasmaScreenBrightness(const std::string& busAddress);
  ~PlasmaScreenBrightness();
  PlasmaScreenBrightness(const PlasmaScreenBrightness&) = delete;
  PlasmaScreenBrightness& operator=(const PlasmaScreenBrightness&) = delete;

  // Whether the service runs on the bus.
  bool isRunning() const;
  // The displays as last read.
  std::vector<PlasmaDisplay> displays() const;
  std::optional<PlasmaDisplay> display(const std::string& dbusName) const;
  // Asks the service for the level (0...MaxBrightness) without Plasma's indicator; 0 on
  // success, else a negative errno. The display's level is read again afterwards.
  int setBrightness(const std::string& dbusName, std::int32_t value);

 private:
  // Reads the list and every display again. Takes `callMutex_`.
  void reread();

  mutable std::mutex callMutex_;
  sd_bus* bus_ = nullptr;
  mutable std::mutex displaysMutex_;
  std::vector<PlasmaDisplay> displays_;
  // Last: its thread calls `reread`.
  std::unique_ptr<SessionBusSignalWatch> watch_;
};

// The backlight of one of Plasma's displays as a brightness channel like a monitor's DDC/CI
// one, so that the display controls drive it the same way: reads report the service's last
// reading (the level the user's own slider set included), writes go through SetBrightness.
// Levels above the channel's 16-bit range are scaled into it. Reports on `queue`, never from
// inside the call.
class PlasmaBrightnessChannel : public platform::DdcChannel {
 public:
  PlasmaBrightnessChannel(std::shared_ptr<PlasmaScreenBrightness> service, std::string dbusName, Queue& queue);

  void readBrightness(ReadDone done) override;
  void writeBrightness(std::uint16_t value, WriteDone done) override;
  void close() override { closed_ = true; }
  bool isIdle() const override { return true; }
  Duration untilReady() const override { return Duration::zero(); }

 private:
  std::shared_ptr<PlasmaScreenBrightness> service_;
  const std::string dbusName_;
  Queue& queue_;
  bool closed_ = false;
};

// The Plasma display that shows the output of this connector name and EDID: the one labelled
// with the connector's name, else the one whose label ends with the EDID's product name, else
// the only external one when the output is the only external one. nullopt when none fits.
std::optional<PlasmaDisplay> plasmaDisplayFor(const std::vector<PlasmaDisplay>& displays, const std::string& connector,
                                              const std::string& productName, bool onlyExternalOutput);

}  // namespace quorrel::linux_backend
