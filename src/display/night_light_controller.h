#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "base/published.h"
#include "display/night_schedule.h"
#include "platform/displays.h"
#include "platform/settings_store.h"
#include "platform/wall_clock.h"

namespace quorrel {

class DisplayController;

// The night light: a warm white on every display's table, off, always on, or on a schedule
// (sunset to sunrise at a position the user enters, or fixed times). It reads and stores its
// settings, follows the schedule in time, fades what the user changes, and looks again after
// wake. Main thread.
class NightLightController : public std::enable_shared_from_this<NightLightController> {
 public:
  static constexpr const char* kModeKey = "quorrel_night_light_mode";
  static constexpr const char* kNightKelvinKey = "quorrel_night_light_kelvin";
  static constexpr const char* kLatitudeKey = "quorrel_night_light_latitude";
  static constexpr const char* kLongitudeKey = "quorrel_night_light_longitude";
  static constexpr const char* kFromKey = "quorrel_night_light_from";
  static constexpr const char* kUntilKey = "quorrel_night_light_until";
  static constexpr const char* kTransitionKey = "quorrel_night_light_transition_minutes";

  static constexpr double kDefaultNightKelvin = 4000;
  static constexpr double kDefaultTransitionMinutes = 30;
  static constexpr double kMaximumTransitionMinutes = 180;
  // While the temperature moves with the schedule it is looked at this often.
  static constexpr Duration kTransitionTick = std::chrono::seconds(10);
  // The longest wait between two looks, so a clock the user or the network sets is followed.
  static constexpr Duration kLongestWait = std::chrono::minutes(5);

  // The stored words of the modes.
  static const char* modeWord(NightSchedule::Mode mode);
  static std::optional<NightSchedule::Mode> modeFromWord(const std::string& word);

  struct Collaborators {
    Dispatcher& dispatcher;
    platform::SettingsStore& settings;
    const platform::WallClock& clock;
    platform::Displays& displays;
    DisplayController& display;
  };

  // What a setting change came to. A refused one changes nothing.
  enum class Outcome : std::uint8_t {
    applied,
    // The value is outside its range or does not parse.
    invalid,
    // Sunset to sunrise needs a position first.
    needsPosition,
  };

  // Reads the settings, shows the current temperature at once and starts following the schedule.
  static std::shared_ptr<NightLightController> create(Collaborators collaborators);
  ~NightLightController();
  NightLightController(const NightLightController&) = delete;
  NightLightController& operator=(const NightLightController&) = delete;

  // The settings, and where they stand now.
  const Observable<NightSchedule>& schedule{schedule_};
  const Observable<NightState>& state{state_};
  // The schedule would colour the displays, but another program's night light (or a colour
  // manager's table) already does on one of them: the stored setting gives way and the
  // displays keep that colour, until the user turns this night light on in this run.
  const Observable<bool>& givesWay{givesWay_};

  // The user's choice; any mode but off also means "use this night light even where another
  // one colours a display".
  Outcome setMode(NightSchedule::Mode mode);
  // 1000...6500 K.
  Outcome setNightKelvin(double kelvin);
  // ±90° north, ±180° east.
  Outcome setPosition(GeoPosition position);
  // "HH:MM" each; the same time twice is refused.
  Outcome setTimes(const std::string& from, const std::string& until);
  // 0...180 minutes.
  Outcome setTransitionMinutes(double minutes);
  // The schedule mode "scheduled" stands for: sunset to sunrise where a position is stored, else
  // fixed times.
  NightSchedule::Mode scheduledMode() const;
  // The clock the schedule is read on, for showing its times.
  const platform::WallClock& clock() const { return collaborators_.clock; }

 private:
  explicit NightLightController(Collaborators collaborators);
  void store(const NightSchedule& next);
  // Works out the state now, shows its white (faded after a change of the user's) and waits
  // for the next change.
  void update(bool fade);
  bool anotherNightLightRuns() const;

  Collaborators collaborators_;
  Published<NightSchedule> schedule_;
  Published<NightState> state_;
  Published<bool> givesWay_{false};
  bool chosenThisRun_ = false;
  // The displays' identifiers when last looked at; a new set is looked at again.
  std::vector<std::uint32_t> displayIDs_;
  std::optional<Subscription> wakeObserver_;
  std::optional<Subscription> displaysObserver_;
  WorkItem nextLook_;
};

}  // namespace quorrel
