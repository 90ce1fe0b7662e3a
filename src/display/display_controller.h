#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "base/published.h"
#include "display/ddc_bridge.h"
#include "display/display_discovery.h"
#include "display/display_tables.h"
#include "display/managed_display.h"
#include "interfaces/external_displays.h"
#include "interfaces/key_routing_snapshot.h"
#include "interfaces/key_targets.h"
#include "interfaces/level_indicator.h"
#include "platform/platform.h"

namespace quorrel {

class AppLanguage;

// Owns the list of controllable displays and every change of their brightness: discovery at
// start, on request, after reconfiguration and wake; levels through the back-ends; saved levels
// of external displays; key steps; the display facts of the key routing snapshot. Main thread,
// apart from the discovery scan.
class DisplayController : public BrightnessKeyTarget,
                          public ExternalDisplayList,
                          public std::enable_shared_from_this<DisplayController> {
 public:
  static constexpr const char* kSyncDisplaysKey = "quorrel_sync_displays";
  static constexpr const char* kUltraDimKey = "quorrel_ultra_dim";
  static constexpr const char* kSavedBrightnessKey = "quorrel_saved_brightness";
  // The displays with the combined range "Hardware, then dimming", by display key.
  static constexpr const char* kDdcCombinedRangeKey = "quorrel_ddc_combined_range";
  // Each external display's offset from the leading display's level in synchronised steps, by
  // display key.
  static constexpr const char* kSyncOffsetsKey = "quorrel_sync_offsets";
  // An offset smaller than this is none.
  static constexpr double kNoOffset = 0.005;

  // One brightness key press, and one with Option and Shift held.
  static constexpr double kKeyStep = 1.0 / 16;
  static constexpr double kFineKeyStep = 1.0 / 64;
  // Lowest level a key press on one display reaches, with and without night dimming, and the
  // lowest level of a synchronised step.
  static constexpr double kKeyFloorUltraDim = 0.05;
  static constexpr double kKeyFloorNormal = 0.15;
  static constexpr double kKeyFloorSynchronised = 0.05;
  // After a key press the system handled for the built-in panel, its level is read back.
  static constexpr Duration kBuiltInResyncDelay = std::chrono::milliseconds(120);
  // From a display reconfiguration event (add, remove, enable) to rediscovery.
  static constexpr Duration kReconfigurationDelay = std::chrono::milliseconds(600);
  static constexpr std::uint32_t kReconfigurationMask =
      platform::reconfiguration::kAdd | platform::reconfiguration::kRemove |
      platform::reconfiguration::kEnabled;
  // From the wake notification to rediscovery.
  static constexpr Duration kWakeDelay = std::chrono::seconds(1);
  // The system resets transfer tables for a while after waking, so the recorded tables are
  // written again at these times after the wake notification.
  static constexpr std::array<Duration, 3> kWakeReassertionDelays{
      std::chrono::seconds(3), std::chrono::seconds(10), std::chrono::seconds(30)};
  // While the system refuses a display's dimmed table (another program holds its colours), the
  // table is asked for again this often, so that dimming comes back once the other one lets go.
  static constexpr Duration kRefusedDimmingRetryDelay = std::chrono::seconds(5);

  // What the controller works with; each outlives it.
  struct Collaborators {
    Dispatcher& dispatcher;
    platform::SettingsStore& settings;
    platform::Windowing& windowing;
    platform::Displays& displays;
    // The key interceptor's routing box; the controller writes the display facts into it.
    AtomicRoutingBox& routingBox;
    LevelIndicator& indicator;
    const AppLanguage& language;
  };

  // Creates the controller, reads its settings, starts the first scan and starts observing
  // display changes and wake.
  static std::shared_ptr<DisplayController> create(Collaborators collaborators);
  ~DisplayController() override;

  DisplayController(const DisplayController&) = delete;
  DisplayController& operator=(const DisplayController&) = delete;

  // The current displays, external ones first.
  const Observable<std::vector<ManagedDisplay>>& displays{displays_};
  // Brightness keys move all displays together.
  const Observable<bool>& syncAllDisplays{syncAllDisplays_};
  // Night dimming: lower limits for software dimming and key steps.
  const Observable<bool>& allowUltraDim{allowUltraDim_};
  // The saved levels of external displays by display key, as stored under kSavedBrightnessKey.
  const SavedBrightnessMap& savedBrightness() const { return savedBrightness_; }

  // Stores the choice and puts it into the key routing snapshot.
  void setSyncAllDisplays(bool on);
  // Stores the choice and writes every software-dimmed display's table again.
  void setAllowUltraDim(bool on);

  // Chooses the combined range "Hardware, then dimming" for a DDC/CI display, or the backlight
  // alone, and stores the choice under the display's key. The backlight keeps its level across
  // the switch. Other displays change nothing.
  void setCombinedRange(std::uint32_t displayID, bool on);

  // Starts a full scan off the main thread, then probes the external displays' DDC/CI channels
  // on the DDC queue, and publishes the result on the main thread.
  void refreshDisplays();
  // Takes a scan's result: the list, the software-dimmed displays' tables and the display facts
  // of the key routing snapshot.
  void publish(const DisplayListResult& result);
  // How a software-dimmed table reaches a new level: at once (a key step, a slider drag) or
  // faded over DisplayTables::kFadeDuration (a preset). The recorded level changes at once.
  enum class LevelChange : std::uint8_t { immediate, faded };
  // Sets a display's level (clamped to 0...1, a non-number becoming 1) through its back-end;
  // an unknown identifier changes nothing. The indicator is not shown for a level the system
  // refused to apply (the display's `dimmingRefused`).
  void setBrightness(std::uint32_t displayID, double level, bool showIndicator,
                     LevelChange change = LevelChange::immediate);
  // A display's own slider: sets its level; while displays are synchronised the display then
  // keeps its distance from the leading display (the built-in panel, else the first external
  // display) in later synchronised steps, stored under its key.
  void setBrightnessFromSlider(std::uint32_t displayID, double level);
  // The offsets of synchronised steps, by display key.
  const SavedBrightnessMap& syncOffsets() const { return syncOffsets_; }
  // The night light's white on every display's table, at once or faded.
  void setWhitePoint(const WhitePoint& white, bool fade);
  // BrightnessKeyTarget: steps the display under the pointer, or all displays when
  // synchronised; false when it left the key to the system.
  bool handleBrightnessKey(bool up, bool fine) override;
  // The same for a key whose event carried the pointer's position: the display under that
  // point is stepped, without asking the windowing where the pointer is now.
  bool handleBrightnessKeyAt(bool up, bool fine, Point pointer) override;
  // A brightness key for every display at once: with synchronised displays as the key acts
  // then; otherwise each display is stepped from its own level under the key's floor. One
  // indicator, "All Displays", with the first external display's level. False without an
  // external display.
  bool handleBrightnessKeyOnAllDisplays(bool up, bool fine);
  // The displays that are not built in, in list order.
  std::vector<ManagedDisplay> externalDisplays() const;
  // ExternalDisplayList
  std::vector<std::uint32_t> externalDisplayIDs() const override;
  // The listed display whose screen holds the pointer.
  std::optional<ManagedDisplay> displayUnderMouse() const;
  // The listed display whose screen holds `pointer`, given in global display coordinates.
  std::optional<ManagedDisplay> displayAtKeyPointer(Point pointer) const;
  // Reads the built-in panels' levels back from the system.
  void resyncBuiltInBrightness();
  // Stores the level under the display's saved brightness key, with the whole map.
  void saveBrightness(std::uint32_t displayID, bool isBuiltIn, double level);
  // Writes every software-dimmed display's table again from its recorded level.
  void reapplyGamma();
  // The DDC/CI back-end, with its queue.
  const DDCBridge& ddcBridge() const { return *ddc_; }
  // Reset to full brightness: every external display to 1.0; the built-in panel is untouched.
  void resetBrightnessToFull();
  // The quit step: puts the system's colour settings back, undoing all software dimming, and
  // stops every later re-application of tables.
  void restoreColorSettings();

 private:
  explicit DisplayController(Collaborators collaborators);

  void startObserving();
  void makeBackEnds();
  void applyGamma(std::uint32_t displayID, double level, LevelChange change = LevelChange::immediate);
  std::vector<DisplayTables::Target> tableTargets() const;
  // Records whether the system refused the display's table, and asks again later while it does.
  void noteDimmingRefusal(std::uint32_t displayID, bool refused);
  void retryRefusedDimming();
  // The software dimming level the display's back-end asks of its transfer table, if any.
  std::optional<double> dimmingLevel(const ManagedDisplay& display) const;
  std::optional<std::size_t> indexOf(std::uint32_t displayID) const;
  bool combinedRangeChosen(std::uint32_t displayID) const;
  // Takes what the DDC/CI probe found into a scan's result.
  void applyDdcProbes(DisplayListResult& result, const std::vector<DdcProbe>& probes) const;
  void ddcLevelChanged(std::uint32_t displayID, platform::DdcLevel level);
  void ddcAnsweringChanged(std::uint32_t displayID, bool answering, platform::DdcStatus status);
  // The level a key step of `delta` brings the display to: clamped to 1 and to the key floor,
  // but never raised by that floor.
  double steppedLevel(const ManagedDisplay& display, double delta) const;
  void handleWake();
  void handleTableReplaced(std::uint32_t displayID);
  bool stepAllDisplays(double delta);
  // A brightness key: the display under `keyPointer` (global display coordinates) or, without
  // one, under the pointer where the windowing has it now.
  bool stepForKey(bool up, bool fine, std::optional<Point> keyPointer);
  // The listed display of the first screen in `screens` whose frame holds `pointer` (screen
  // coordinates).
  std::optional<ManagedDisplay> displayOnScreenAt(const std::vector<platform::ScreenInfo>& screens, Point pointer) const;
  // The display the others keep their offsets from: the built-in panel, else the first
  // external display.
  std::optional<ManagedDisplay> leadingDisplay() const;
  std::string displayKey(std::uint32_t displayID, bool isBuiltIn) const;
  // A synchronised level: at most 1, and never below the synchronised floor unless already so.
  static double synchronisedLevel(double level, double current);

  Collaborators collaborators_;
  Published<std::vector<ManagedDisplay>> displays_;
  Published<bool> syncAllDisplays_;
  Published<bool> allowUltraDim_;
  SavedBrightnessMap savedBrightness_;
  std::map<std::string, bool> combinedRange_;
  SavedBrightnessMap syncOffsets_;
  std::shared_ptr<DisplayServicesLoader> loader_;
  std::shared_ptr<DDCBridge> ddc_;
  std::shared_ptr<DisplayDiscovery> discovery_;
  std::optional<Subscription> reconfigurationObserver_;
  std::optional<Subscription> wakeObserver_;
  std::optional<Subscription> tableReplacedObserver_;
  std::vector<WorkItem> wakeReassertions_;
  WorkItem refusedDimmingRetry_;
  std::unique_ptr<DisplayTables> tables_;
};

}  // namespace quorrel
