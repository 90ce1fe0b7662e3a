#include "display/night_light_controller.h"

#include <algorithm>
#include <cmath>

#include "display/color_temperature.h"
#include "display/display_controller.h"

namespace quorrel {

namespace {

using Mode = NightSchedule::Mode;

constexpr double kSecondsPerMinute = 60;

bool inRange(double value, double lowest, double highest) {
  return std::isfinite(value) && value >= lowest && value <= highest;
}

bool validKelvin(double kelvin) {
  return inRange(kelvin, color_temperature::kMinimumKelvin, color_temperature::kMaximumKelvin);
}

bool validTransition(double minutes) { return inRange(minutes, 0, NightLightController::kMaximumTransitionMinutes); }

// The stored settings; a value that is absent, of another type or out of range keeps its default.
NightSchedule loadSchedule(const platform::SettingsStore& settings) {
  NightSchedule s;
  s.nightKelvin = NightLightController::kDefaultNightKelvin;
  s.transitionSeconds = NightLightController::kDefaultTransitionMinutes * kSecondsPerMinute;
  if (const auto word = settings.stringValue(NightLightController::kModeKey)) {
    s.mode = NightLightController::modeFromWord(*word).value_or(Mode::off);
  }
  if (const auto kelvin = settings.doubleValue(NightLightController::kNightKelvinKey); kelvin && validKelvin(*kelvin)) {
    s.nightKelvin = *kelvin;
  }
  const auto latitude = settings.doubleValue(NightLightController::kLatitudeKey);
  const auto longitude = settings.doubleValue(NightLightController::kLongitudeKey);
  if (latitude && longitude && isValidPosition({*latitude, *longitude})) s.position = {*latitude, *longitude};
  const auto from = settings.stringValue(NightLightController::kFromKey);
  const auto until = settings.stringValue(NightLightController::kUntilKey);
  const auto fromMinute = from ? parseMinute(*from) : std::nullopt;
  const auto untilMinute = until ? parseMinute(*until) : std::nullopt;
  if (fromMinute && untilMinute && *fromMinute != *untilMinute) {
    s.fromMinute = *fromMinute;
    s.untilMinute = *untilMinute;
  }
  if (const auto minutes = settings.doubleValue(NightLightController::kTransitionKey); minutes && validTransition(*minutes)) {
    s.transitionSeconds = *minutes * kSecondsPerMinute;
  }
  return s;
}

bool hasPosition(const platform::SettingsStore& settings) {
  return settings.doubleValue(NightLightController::kLatitudeKey).has_value();
}

}  // namespace

const char* NightLightController::modeWord(Mode mode) {
  switch (mode) {
    case Mode::fixed:
      return "on";
    case Mode::sunsetToSunrise:
      return "sun";
    case Mode::fixedTimes:
      return "times";
    case Mode::off:
      break;
  }
  return "off";
}

std::optional<Mode> NightLightController::modeFromWord(const std::string& word) {
  for (Mode mode : {Mode::off, Mode::fixed, Mode::sunsetToSunrise, Mode::fixedTimes}) {
    if (word == modeWord(mode)) return mode;
  }
  return std::nullopt;
}

std::shared_ptr<NightLightController> NightLightController::create(Collaborators collaborators) {
  QUORREL_CHECK_MAIN_QUEUE();
  std::shared_ptr<NightLightController> controller(new NightLightController(collaborators));
  controller->wakeObserver_ = collaborators.displays.addWakeHandler(
      weakly(controller, [](NightLightController& c) { c.update(false); }));
  controller->displaysObserver_ = collaborators.display.displays.subscribe(
      [weak = std::weak_ptr<NightLightController>(controller)](const std::vector<ManagedDisplay>& list) {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::uint32_t> ids;
        for (const ManagedDisplay& d : list) ids.push_back(d.id);
        if (ids == self->displayIDs_) return;
        self->displayIDs_ = std::move(ids);
        self->update(false);
      });
  controller->update(false);
  return controller;
}

NightLightController::NightLightController(Collaborators collaborators)
    : collaborators_(collaborators), schedule_(loadSchedule(collaborators.settings)) {}

NightLightController::~NightLightController() { nextLook_.cancel(); }

NightLightController::Outcome NightLightController::setMode(Mode mode) {
  QUORREL_CHECK_MAIN_QUEUE();
  if (mode == Mode::sunsetToSunrise && !hasPosition(collaborators_.settings)) return Outcome::needsPosition;
  NightSchedule next = schedule_();
  next.mode = mode;
  chosenThisRun_ = mode != Mode::off;
  store(next);
  return Outcome::applied;
}

NightLightController::Outcome NightLightController::setNightKelvin(double kelvin) {
  QUORREL_CHECK_MAIN_QUEUE();
  if (!validKelvin(kelvin)) return Outcome::invalid;
  NightSchedule next = schedule_();
  next.nightKelvin = kelvin;
  store(next);
  return Outcome::applied;
}

NightLightController::Outcome NightLightController::setPosition(GeoPosition position) {
  QUORREL_CHECK_MAIN_QUEUE();
  if (!isValidPosition(position)) return Outcome::invalid;
  // Stored even when it equals the default, which then counts as entered.
  collaborators_.settings.setValue(kLatitudeKey, position.latitude);
  collaborators_.settings.setValue(kLongitudeKey, position.longitude);
  NightSchedule next = schedule_();
  next.position = position;
  store(next);
  return Outcome::applied;
}

NightLightController::Outcome NightLightController::setTimes(const std::string& from, const std::string& until) {
  QUORREL_CHECK_MAIN_QUEUE();
  const auto fromMinute = parseMinute(from);
  const auto untilMinute = parseMinute(until);
  if (!fromMinute || !untilMinute || *fromMinute == *untilMinute) return Outcome::invalid;
  NightSchedule next = schedule_();
  next.fromMinute = *fromMinute;
  next.untilMinute = *untilMinute;
  store(next);
  return Outcome::applied;
}

NightLightController::Outcome NightLightController::setTransitionMinutes(double minutes) {
  QUORREL_CHECK_MAIN_QUEUE();
  if (!validTransition(minutes)) return Outcome::invalid;
  NightSchedule next = schedule_();
  next.transitionSeconds = minutes * kSecondsPerMinute;
  store(next);
  return Outcome::applied;
}

bool NightLightController::anotherNightLightRuns() const {
  for (const ManagedDisplay& d : collaborators_.display.displays()) {
    if (collaborators_.displays.showsForeignColors(d.id)) return true;
  }
  return false;
}

Mode NightLightController::scheduledMode() const {
  return hasPosition(collaborators_.settings) ? Mode::sunsetToSunrise : Mode::fixedTimes;
}

void NightLightController::store(const NightSchedule& next) {
  platform::SettingsStore& settings = collaborators_.settings;
  const NightSchedule& old = schedule_();
  if (next.mode != old.mode) settings.setValue(kModeKey, std::string(modeWord(next.mode)));
  if (next.nightKelvin != old.nightKelvin) settings.setValue(kNightKelvinKey, next.nightKelvin);
  if (next.fromMinute != old.fromMinute || next.untilMinute != old.untilMinute) {
    settings.setValue(kFromKey, minuteText(next.fromMinute));
    settings.setValue(kUntilKey, minuteText(next.untilMinute));
  }
  if (next.transitionSeconds != old.transitionSeconds) {
    settings.setValue(kTransitionKey, next.transitionSeconds / kSecondsPerMinute);
  }
  schedule_.set(next);
  update(true);
}

void NightLightController::update(bool fade) {
  nextLook_.cancel();
  const double now = collaborators_.clock.utcNow();
  const NightState next = nightStateAt(schedule_(), collaborators_.clock, now);
  state_.set(next);
  const bool warm = next.kelvin < color_temperature::kNeutralKelvin;
  givesWay_.set(warm && !chosenThisRun_ && anotherNightLightRuns());
  collaborators_.display.setWhitePoint(givesWay_() ? WhitePoint{} : whitePoint(next.kelvin), fade);
  Duration wait = kLongestWait;
  if (next.inTransition) {
    wait = kTransitionTick;
  } else if (next.nextChange) {
    wait = std::min(kLongestWait, Duration(std::max(0.0, *next.nextChange - now)));
  } else {
    // Off and always-on change only when the user changes them.
    return;
  }
  nextLook_ = collaborators_.dispatcher.main().postAfter(
      wait, weakly(shared_from_this(), [](NightLightController& c) { c.update(false); }));
}

}  // namespace quorrel
