#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;
struct sd_bus_slot;

namespace quorrel::test_support {

// A stand-in for KDE Plasma's brightness service (PowerDevil's org.kde.ScreenBrightness; no
// Plasma 6 runs here), following the interfaces PowerDevil publishes: /org/kde/ScreenBrightness
// (org.kde.ScreenBrightness: DisplaysDBusNames, DisplayAdded, DisplayRemoved, BrightnessChanged,
// BrightnessRangeChanged, the AdjustBrightness* methods) and one object per display under it
// (org.kde.ScreenBrightness.Display: Label, IsInternal, MaxBrightness, Brightness,
// SetBrightness, SetBrightnessWithContext). It serves a private bus on a thread of its own and
// records what it was asked.
class ScreenBrightnessStandIn {
 public:
  struct Display {
    std::string label;
    bool isInternal = false;
    int maxBrightness = 0;
    int brightness = 0;
    // The flags of the last SetBrightness; -1 before the first.
    long lastFlags = -1;
    int setCalls = 0;
  };

  // Serves `displays` as display0, display1, ... on the bus at `busAddress`.
  ScreenBrightnessStandIn(const std::string& busAddress, std::vector<Display> displays);
  ~ScreenBrightnessStandIn();

  Display display(std::size_t index) const;
  // The user moves Plasma's own slider: the level changes and BrightnessChanged tells so, with
  // the applet as the source.
  void userSets(std::size_t index, int brightness);

  // What the bus's callbacks are given.
  struct Object;

 private:
  void run();
  void emitBrightnessChanged(std::size_t index, const char* source);

  mutable std::mutex mutex_;
  sd_bus* bus_ = nullptr;
  std::vector<Display> displays_;
  std::vector<std::unique_ptr<Object>> objects_;
  std::vector<sd_bus_slot*> slots_;
  int wakePipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace quorrel::test_support
