#include "display/display_controller.h"

#include <algorithm>
#include <cmath>

#include "display/ddc_levels.h"
#include "display/gamma_ramp.h"
#include "services/app_language.h"
#include "services/diagnostic_log.h"

namespace quorrel {

namespace {

// The stored saved-level table, or empty when it is absent, not a table or holds any value that
// is not a number (the next save then replaces it).
SavedBrightnessMap loadSavedBrightness(const platform::SettingsStore& settings,
                                       const std::string& key) {
  SavedBrightnessMap map;
  const auto table = settings.tableValue(key);
  if (!table) return map;
  for (const auto& [name, value] : *table) {
    const double* number = value.as<double>();
    if (!number) return {};
    map.emplace(name, *number);
  }
  return map;
}

// The stored choices of the combined range; a table with any value that is not a flag counts as
// empty.
std::map<std::string, bool> loadCombinedRange(const platform::SettingsStore& settings, const std::string& key) {
  std::map<std::string, bool> map;
  const auto table = settings.tableValue(key);
  if (!table) return map;
  for (const auto& [name, value] : *table) {
    const bool* flag = value.as<bool>();
    if (!flag) return {};
    map.emplace(name, *flag);
  }
  return map;
}

// Stores a map by display key as one settings table.
template <class Map>
void storeTable(platform::SettingsStore& settings, const std::string& key, const Map& map) {
  json::Object table;
  for (const auto& [name, value] : map) table.emplace(name, value);
  settings.setValue(key, std::move(table));
}

}  // namespace

std::shared_ptr<DisplayController> DisplayController::create(Collaborators collaborators) {
  QUORREL_CHECK_MAIN_QUEUE();
  std::shared_ptr<DisplayController> controller(new DisplayController(collaborators));
  controller->makeBackEnds();
  controller->refreshDisplays();
  controller->startObserving();
  return controller;
}

DisplayController::DisplayController(Collaborators collaborators)
    : collaborators_(collaborators),
      syncAllDisplays_(collaborators_.settings.boolValue(kSyncDisplaysKey).value_or(false)),
      allowUltraDim_(collaborators_.settings.boolValue(kUltraDimKey).value_or(true)),
      savedBrightness_(loadSavedBrightness(collaborators_.settings, kSavedBrightnessKey)),
      combinedRange_(loadCombinedRange(collaborators_.settings, kDdcCombinedRangeKey)),
      syncOffsets_(loadSavedBrightness(collaborators_.settings, kSyncOffsetsKey)),
      loader_(std::make_shared<DisplayServicesLoader>(collaborators_.displays)),
      tables_(std::make_unique<DisplayTables>(
          collaborators_.dispatcher, collaborators_.displays, [this] { return allowUltraDim_(); },
          [this] { return tableTargets(); },
          [this](platform::DisplayID id, bool asked, platform::DisplayStatus status) {
            // A table that asks nothing of the display's colours cannot be refused.
            noteDimmingRefusal(id, asked && status == platform::kDisplayStatusColoursHeldElsewhere);
          })) {
  // The initial values above are set without running the handlers.
  syncAllDisplays_.setChangeHandler([this](bool) {
    const bool value = syncAllDisplays_();
    collaborators_.settings.setValue(kSyncDisplaysKey, value);
    collaborators_.routingBox.update([value](KeyRoutingSnapshot& s) { s.syncAllDisplays = value; });
  });
  allowUltraDim_.setChangeHandler([this](bool) {
    collaborators_.settings.setValue(kUltraDimKey, allowUltraDim_());
    reapplyGamma();
  });
}

DisplayController::~DisplayController() = default;

void DisplayController::makeBackEnds() {
  // The bridge tells on its own queue; the controller takes it up on the main thread.
  std::weak_ptr<DisplayController> weak = weak_from_this();
  Queue& main = collaborators_.dispatcher.main();
  DDCBridge::Events events;
  events.levelChanged = [weak, &main](std::uint32_t id, platform::DdcLevel level) {
    main.post([weak, id, level] {
      if (auto self = weak.lock()) self->ddcLevelChanged(id, level);
    });
  };
  events.answeringChanged = [weak, &main](std::uint32_t id, bool answering, platform::DdcStatus status) {
    main.post([weak, id, answering, status] {
      if (auto self = weak.lock()) self->ddcAnsweringChanged(id, answering, status);
    });
  };
  ddc_ = DDCBridge::create(collaborators_.dispatcher, collaborators_.displays, std::move(events));
  discovery_ = std::make_shared<DisplayDiscovery>(collaborators_.displays, loader_, ddc_);
}

void DisplayController::setSyncAllDisplays(bool on) {
  QUORREL_CHECK_MAIN_QUEUE();
  syncAllDisplays_.set(on);
}

void DisplayController::setAllowUltraDim(bool on) {
  QUORREL_CHECK_MAIN_QUEUE();
  allowUltraDim_.set(on);
}

void DisplayController::refreshDisplays() {
  QUORREL_CHECK_MAIN_QUEUE();
  std::vector<ScreenName> screens;
  for (const platform::ScreenInfo& screen : collaborators_.windowing.screens()) {
    if (screen.number) screens.push_back(ScreenName{*screen.number, screen.localizedName});
  }
  Dispatcher& dispatcher = collaborators_.dispatcher;
  dispatcher.serialBackground().post([discovery = discovery_, ddc = ddc_, screens = std::move(screens),
                            saved = savedBrightness_, &dispatcher, weak = weak_from_this()]() mutable {
    DisplayListResult result = discovery->buildDisplayList(screens, saved);
    std::vector<std::uint32_t> externals;
    for (const ManagedDisplay& d : result.displays) {
      if (!d.isBuiltIn) externals.push_back(d.id);
    }
    ddc->probe(std::move(externals), [weak, &dispatcher, result = std::move(result)](std::vector<DdcProbe> probes) {
      dispatcher.main().post([weak, result, probes = std::move(probes)]() mutable {
        if (auto self = weak.lock()) {
          self->applyDdcProbes(result, probes);
          self->publish(result);
        }
      });
    });
  });
}

void DisplayController::publish(const DisplayListResult& result) {
  QUORREL_CHECK_MAIN_QUEUE();
  if (result.displays.empty()) {
    displays_.set({});
    collaborators_.routingBox.update([](KeyRoutingSnapshot& s) {
      s.hasExternalDisplay = false;
      s.builtInDisplayBounds.reset();
    });
    return;
  }
  const std::vector<ManagedDisplay> previous = displays_();
  displays_.set(result.displays);
  for (const ManagedDisplay& d : displays_()) {
    // A display that was software dimmed and now takes its backlight over DDC/CI loses the
    // dimming; one with the combined range gets its own in the re-application below.
    auto old = std::find_if(previous.begin(), previous.end(), [&d](const ManagedDisplay& p) { return p.id == d.id; });
    if (old != previous.end() && old->mode == BrightnessMode::smoothGamma && !dimmingLevel(d)) applyGamma(d.id, 1.0);
  }
  reapplyGamma();
  const bool sync = syncAllDisplays_();
  collaborators_.routingBox.update([&result, sync](KeyRoutingSnapshot& s) {
    s.hasExternalDisplay = result.hasExternalDisplay;
    s.syncAllDisplays = sync;
    s.builtInDisplayBounds = result.builtInDisplayBounds;
  });
}

void DisplayController::applyGamma(std::uint32_t displayID, double level, LevelChange change) {
  if (change == LevelChange::faded) {
    tables_->fade(displayID, level);
  } else {
    tables_->write(displayID, level);
  }
}

std::vector<DisplayTables::Target> DisplayController::tableTargets() const {
  std::vector<DisplayTables::Target> targets;
  for (const ManagedDisplay& d : displays_()) targets.push_back({d.id, dimmingLevel(d)});
  return targets;
}

void DisplayController::setWhitePoint(const WhitePoint& white, bool fade) {
  QUORREL_CHECK_MAIN_QUEUE();
  tables_->setWhitePoint(white, fade);
}

void DisplayController::noteDimmingRefusal(std::uint32_t displayID, bool refused) {
  const std::optional<std::size_t> index = indexOf(displayID);
  if (!index) return;
  if (displays_()[*index].dimmingRefused != refused) {
    displays_.modify([&](std::vector<ManagedDisplay>& l) { l[*index].dimmingRefused = refused; });
    diagnosticLog("Displays: \"" + displays_()[*index].name + "\" " +
                  (refused ? "cannot be dimmed: another program holds its colours" : "is dimmed again"));
  }
  if (refused && refusedDimmingRetry_.isEmpty()) {
    refusedDimmingRetry_ = collaborators_.dispatcher.main().postAfter(
        kRefusedDimmingRetryDelay, weakly(shared_from_this(), [](DisplayController& c) { c.retryRefusedDimming(); }));
  }
}

void DisplayController::retryRefusedDimming() {
  QUORREL_CHECK_MAIN_QUEUE();
  refusedDimmingRetry_ = WorkItem();
  std::vector<std::pair<std::uint32_t, double>> refused;
  for (const ManagedDisplay& d : displays_()) {
    // A display the program only tints is asked again at full level.
    if (d.dimmingRefused) refused.emplace_back(d.id, dimmingLevel(d).value_or(1.0));
  }
  // Each answer schedules the next try while the colours stay refused.
  for (const auto& [id, level] : refused) applyGamma(id, level);
}

std::optional<double> DisplayController::dimmingLevel(const ManagedDisplay& display) const {
  if (display.mode == BrightnessMode::smoothGamma) return display.brightness;
  if (display.mode == BrightnessMode::hardwareDDC && display.ddcCombinedRange) {
    return splitDdcLevel(display.brightness, true).dimming;
  }
  return std::nullopt;
}

std::optional<std::size_t> DisplayController::indexOf(std::uint32_t displayID) const {
  const auto& list = displays_();
  auto it = std::find_if(list.begin(), list.end(), [displayID](const ManagedDisplay& d) { return d.id == displayID; });
  if (it == list.end()) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

void DisplayController::setBrightness(std::uint32_t displayID, double level, bool showIndicator,
                                      LevelChange change) {
  QUORREL_CHECK_MAIN_QUEUE();
  if (displays_().empty()) return;
  const double clamped = clampLevel(level);
  const std::optional<std::size_t> found = indexOf(displayID);
  if (!found) return;
  const std::size_t index = *found;
  const double previous = displays_()[index].brightness;
  displays_.modify([&](std::vector<ManagedDisplay>& l) { l[index].brightness = clamped; });
  // A copy: a refused table changes the list below.
  const ManagedDisplay display = displays_()[index];

  switch (display.mode) {
    case BrightnessMode::nativeBuiltIn:
      loader_->writeBuiltInBrightness(display.id, clamped);
      break;
    case BrightnessMode::hardwareDDC: {
      const DdcLevelSplit split = splitDdcLevel(clamped, display.ddcCombinedRange);
      ddc_->write(display.id, ddcValue(split.backlight, display.ddcMax));
      if (display.ddcCombinedRange) {
        // Above the hand-over the table stays the identity and is not written again.
        if (split.dimming < 1.0 || splitDdcLevel(previous, true).dimming < 1.0) {
          applyGamma(display.id, split.dimming, change);
        }
        saveBrightness(display.id, false, clamped);
      }
      break;
    }
    case BrightnessMode::smoothGamma:
      applyGamma(display.id, clamped, change);
      saveBrightness(display.id, false, clamped);
      break;
  }
  if (showIndicator && !displays_()[index].dimmingRefused) {
    collaborators_.indicator.show(HUDKind::brightness, display.name, display.id, clamped);
  }
}

bool DisplayController::handleBrightnessKey(bool up, bool fine) { return stepForKey(up, fine, std::nullopt); }

bool DisplayController::handleBrightnessKeyAt(bool up, bool fine, Point pointer) {
  return stepForKey(up, fine, pointer);
}

bool DisplayController::stepForKey(bool up, bool fine, std::optional<Point> keyPointer) {
  QUORREL_CHECK_MAIN_QUEUE();
  const std::vector<ManagedDisplay> externals = externalDisplays();
  if (externals.empty()) return false;
  const double delta = (fine ? kFineKeyStep : kKeyStep) * (up ? 1.0 : -1.0);
  if (syncAllDisplays_()) return stepAllDisplays(delta);

  const std::optional<ManagedDisplay> underMouse = keyPointer ? displayAtKeyPointer(*keyPointer) : displayUnderMouse();
  if (underMouse && underMouse->isBuiltIn) {
    // The system changed the built-in backlight itself; read its new level back shortly.
    collaborators_.dispatcher.main().postAfter(
        kBuiltInResyncDelay,
        weakly(shared_from_this(), [](DisplayController& c) { c.resyncBuiltInBrightness(); }));
    return false;
  }
  const ManagedDisplay& target = underMouse ? *underMouse : externals.front();
  setBrightness(target.id, steppedLevel(target, delta), true);
  return true;
}

double DisplayController::steppedLevel(const ManagedDisplay& display, double delta) const {
  double floor = allowUltraDim_() ? kKeyFloorUltraDim : kKeyFloorNormal;
  // A monitor's backlight alone never goes dark, so its range reaches down to the monitor's 0.
  if (display.mode == BrightnessMode::hardwareDDC && !display.ddcCombinedRange) floor = 0.0;
  const double level = std::min(display.brightness + delta, 1.0);
  // A step down never lifts a level already below the floor.
  return std::max(level, std::min(floor, display.brightness));
}

bool DisplayController::handleBrightnessKeyOnAllDisplays(bool up, bool fine) {
  QUORREL_CHECK_MAIN_QUEUE();
  const std::vector<ManagedDisplay> externals = externalDisplays();
  if (externals.empty()) return false;
  const double delta = (fine ? kFineKeyStep : kKeyStep) * (up ? 1.0 : -1.0);
  if (syncAllDisplays_()) return stepAllDisplays(delta);

  // Each display moves from its own level by the key's rule; a step down never raises a display
  // that already sits below the floor.
  const double floor = allowUltraDim_() ? kKeyFloorUltraDim : kKeyFloorNormal;
  std::vector<std::pair<std::uint32_t, double>> targets;
  double firstExternalLevel = 1.0;
  for (const ManagedDisplay& d : displays_()) {
    double level = d.brightness + delta;
    if (!(level <= 1.0)) level = 1.0;
    if (level < floor) level = floor;
    if (!up && d.brightness < level) level = d.brightness;
    targets.emplace_back(d.id, level);
    if (d.id == externals.front().id) firstExternalLevel = level;
  }
  for (const auto& [id, level] : targets) setBrightness(id, level, false);
  collaborators_.indicator.show(HUDKind::brightness, collaborators_.language.text("All Displays", "Alle Displays"),
                                externals.front().id, firstExternalLevel);
  return true;
}

double DisplayController::synchronisedLevel(double level, double current) {
  // As with one display, a step down never lifts a level already below the floor.
  return level < 1.0 ? std::max(level, std::min(kKeyFloorSynchronised, current)) : 1.0;
}

bool DisplayController::stepAllDisplays(double delta) {
  const ManagedDisplay first = externalDisplays().front();
  const std::vector<ManagedDisplay> list = displays_();
  if (syncOffsets_.empty()) {
    // Without offsets every display takes the first external display's stepped level.
    const double level = synchronisedLevel(first.brightness + delta, first.brightness);
    for (const ManagedDisplay& d : list) setBrightness(d.id, level, false);
  } else {
    const ManagedDisplay leader = *leadingDisplay();
    const double level = synchronisedLevel(leader.brightness + delta, leader.brightness);
    for (const ManagedDisplay& d : list) {
      const auto offset = d.id == leader.id ? syncOffsets_.end() : syncOffsets_.find(displayKey(d.id, d.isBuiltIn));
      const double own = offset == syncOffsets_.end() ? level : std::clamp(level + offset->second, 0.0, 1.0);
      setBrightness(d.id, synchronisedLevel(own, d.brightness), false);
    }
  }
  // The indicator shows the level where at least one display took it.
  const bool appliedSomewhere =
      std::any_of(displays_().begin(), displays_().end(), [](const ManagedDisplay& d) { return !d.dimmingRefused; });
  if (appliedSomewhere) {
    const double shown = displays_()[*indexOf(first.id)].brightness;
    collaborators_.indicator.show(HUDKind::brightness, collaborators_.language.text("All Displays", "Alle Displays"),
                                  first.id, shown);
  }
  return true;
}

std::optional<ManagedDisplay> DisplayController::leadingDisplay() const {
  const auto& list = displays_();
  auto builtIn = std::find_if(list.begin(), list.end(), [](const ManagedDisplay& d) { return d.isBuiltIn; });
  if (builtIn != list.end()) return *builtIn;
  auto external = std::find_if(list.begin(), list.end(), [](const ManagedDisplay& d) { return !d.isBuiltIn; });
  if (external != list.end()) return *external;
  return std::nullopt;
}

std::string DisplayController::displayKey(std::uint32_t displayID, bool isBuiltIn) const {
  return savedBrightnessKey(collaborators_.displays.vendorNumber(displayID),
                            collaborators_.displays.modelNumber(displayID), isBuiltIn);
}

void DisplayController::setBrightnessFromSlider(std::uint32_t displayID, double level) {
  QUORREL_CHECK_MAIN_QUEUE();
  setBrightness(displayID, level, false);
  const std::optional<std::size_t> index = indexOf(displayID);
  const std::optional<ManagedDisplay> leader = leadingDisplay();
  if (!syncAllDisplays_() || !index || !leader || leader->id == displayID || displays_()[*index].isBuiltIn) return;
  const double offset = displays_()[*index].brightness - leader->brightness;
  const std::string key = displayKey(displayID, false);
  if (std::abs(offset) < kNoOffset) {
    if (syncOffsets_.erase(key) == 0) return;
  } else {
    syncOffsets_[key] = offset;
  }
  storeTable(collaborators_.settings, kSyncOffsetsKey, syncOffsets_);
}

std::vector<ManagedDisplay> DisplayController::externalDisplays() const {
  QUORREL_CHECK_MAIN_QUEUE();
  std::vector<ManagedDisplay> result;
  for (const ManagedDisplay& d : displays_()) {
    if (!d.isBuiltIn) result.push_back(d);
  }
  return result;
}

std::vector<std::uint32_t> DisplayController::externalDisplayIDs() const {
  QUORREL_CHECK_MAIN_QUEUE();
  std::vector<std::uint32_t> ids;
  for (const ManagedDisplay& d : externalDisplays()) ids.push_back(d.id);
  return ids;
}

std::optional<ManagedDisplay> DisplayController::displayUnderMouse() const {
  QUORREL_CHECK_MAIN_QUEUE();
  const Point pointer = collaborators_.windowing.mouseLocation();
  return displayOnScreenAt(collaborators_.windowing.screens(), pointer);
}

std::optional<ManagedDisplay> DisplayController::displayAtKeyPointer(Point pointer) const {
  QUORREL_CHECK_MAIN_QUEUE();
  const std::vector<platform::ScreenInfo> screens = collaborators_.windowing.screens();
  if (screens.empty()) return std::nullopt;
  return displayOnScreenAt(screens, platform::flippedAtMainScreen(pointer, screens.front().frame));
}

std::optional<ManagedDisplay> DisplayController::displayOnScreenAt(const std::vector<platform::ScreenInfo>& screens,
                                                                   Point pointer) const {
  for (const platform::ScreenInfo& screen : screens) {
    if (!screen.frame.containsPointer(pointer) || !screen.number) continue;
    for (const ManagedDisplay& d : displays_()) {
      if (d.id == *screen.number) return d;
    }
  }
  return std::nullopt;
}

void DisplayController::resyncBuiltInBrightness() {
  QUORREL_CHECK_MAIN_QUEUE();
  if (!loader_->isReadAvailable()) return;
  for (std::size_t i = 0; i < displays_().size(); ++i) {
    const ManagedDisplay& d = displays_()[i];
    if (!d.isBuiltIn) continue;
    const auto reading =
        loader_->readBuiltInBrightness(d.id, static_cast<float>(d.brightness));
    // A failed read keeps the recorded level.
    if (!reading || reading->status != 0) continue;
    const double level = clampBacklightReading(reading->level);
    displays_.modify([&](std::vector<ManagedDisplay>& l) { l[i].brightness = level; });
  }
}

void DisplayController::saveBrightness(std::uint32_t displayID, bool isBuiltIn, double level) {
  QUORREL_CHECK_MAIN_QUEUE();
  savedBrightness_[displayKey(displayID, isBuiltIn)] = level;
  storeTable(collaborators_.settings, kSavedBrightnessKey, savedBrightness_);
}

void DisplayController::reapplyGamma() {
  QUORREL_CHECK_MAIN_QUEUE();
  tables_->rewriteAll();
}

bool DisplayController::combinedRangeChosen(std::uint32_t displayID) const {
  const std::string key = savedBrightnessKey(collaborators_.displays.vendorNumber(displayID),
                                             collaborators_.displays.modelNumber(displayID), false);
  auto it = combinedRange_.find(key);
  return it != combinedRange_.end() && it->second;
}

void DisplayController::setCombinedRange(std::uint32_t displayID, bool on) {
  QUORREL_CHECK_MAIN_QUEUE();
  const std::optional<std::size_t> index = indexOf(displayID);
  if (!index || displays_()[*index].mode != BrightnessMode::hardwareDDC) return;
  const ManagedDisplay display = displays_()[*index];
  combinedRange_[savedBrightnessKey(collaborators_.displays.vendorNumber(displayID),
                                    collaborators_.displays.modelNumber(displayID), false)] = on;
  storeTable(collaborators_.settings, kDdcCombinedRangeKey, combinedRange_);
  if (display.ddcCombinedRange == on) return;

  // The level moves so that the backlight stays where it is.
  const double backlight = splitDdcLevel(display.brightness, display.ddcCombinedRange).backlight;
  const double level = on ? kCombinedHandOverLevel + backlight * (1.0 - kCombinedHandOverLevel) : backlight;
  displays_.modify([&](std::vector<ManagedDisplay>& l) { l[*index].ddcCombinedRange = on; });
  // Leaving the combined range leaves its dimming too.
  if (!on) applyGamma(displayID, 1.0);
  setBrightness(displayID, level, false);
}

void DisplayController::applyDdcProbes(DisplayListResult& result, const std::vector<DdcProbe>& probes) const {
  for (const DdcProbe& probe : probes) {
    auto it = std::find_if(result.displays.begin(), result.displays.end(),
                           [&probe](const ManagedDisplay& d) { return d.id == probe.displayID; });
    if (it == result.displays.end()) continue;
    ManagedDisplay& d = *it;
    switch (probe.result) {
      case DdcProbe::Result::answered:
      case DdcProbe::Result::answeredBefore:
        d.mode = BrightnessMode::hardwareDDC;
        d.ddcNotAnswering = probe.notAnswering;
        d.ddcMax = probe.level.maximum;
        d.ddcCombinedRange = combinedRangeChosen(d.id);
        // The level discovery found is the saved one, which the combined range's dimmed part keeps.
        d.brightness = levelFromDdc(probe.level.current, probe.level.maximum, d.ddcCombinedRange, d.brightness);
        break;
      case DdcProbe::Result::driverMissing:
        d.ddcAccess = DdcAccessProblem::driverMissing;
        break;
      case DdcProbe::Result::permissionDenied:
        d.ddcAccess = DdcAccessProblem::permissionDenied;
        break;
      case DdcProbe::Result::silent:
        break;
    }
  }
}

void DisplayController::ddcLevelChanged(std::uint32_t displayID, platform::DdcLevel level) {
  QUORREL_CHECK_MAIN_QUEUE();
  const std::optional<std::size_t> index = indexOf(displayID);
  if (!index || displays_()[*index].mode != BrightnessMode::hardwareDDC || level.maximum == 0) return;
  const ManagedDisplay& display = displays_()[*index];
  const double brightness =
      levelFromDdc(level.current, level.maximum, display.ddcCombinedRange, display.brightness);
  displays_.modify([&](std::vector<ManagedDisplay>& l) {
    l[*index].brightness = brightness;
    l[*index].ddcMax = level.maximum;
  });
  const ManagedDisplay& changed = displays_()[*index];
  if (changed.ddcCombinedRange) applyGamma(changed.id, *dimmingLevel(changed));
  saveBrightness(changed.id, false, brightness);
}

void DisplayController::ddcAnsweringChanged(std::uint32_t displayID, bool answering, platform::DdcStatus status) {
  QUORREL_CHECK_MAIN_QUEUE();
  const std::optional<std::size_t> index = indexOf(displayID);
  if (!index || displays_()[*index].mode != BrightnessMode::hardwareDDC ||
      displays_()[*index].ddcNotAnswering == !answering) {
    return;
  }
  displays_.modify([&](std::vector<ManagedDisplay>& l) { l[*index].ddcNotAnswering = !answering; });
  diagnosticLog("DDC/CI: \"" + displays_()[*index].name + "\" " +
                (answering ? std::string("answers again")
                           : std::string("is not answering (") + platform::describe(status) + "); it is tried again"));
}

void DisplayController::resetBrightnessToFull() {
  QUORREL_CHECK_MAIN_QUEUE();
  for (const ManagedDisplay& d : externalDisplays()) setBrightness(d.id, 1.0, false);
}

void DisplayController::restoreColorSettings() {
  QUORREL_CHECK_MAIN_QUEUE();
  for (const WorkItem& item : wakeReassertions_) item.cancel();
  wakeReassertions_.clear();
  refusedDimmingRetry_.cancel();
  // After the quit step nothing may dim again.
  tables_->stop();
  collaborators_.displays.restoreColorSettings();
}

void DisplayController::startObserving() {
  std::weak_ptr<DisplayController> weak = weak_from_this();
  Dispatcher& dispatcher = collaborators_.dispatcher;
  reconfigurationObserver_ = collaborators_.displays.addReconfigurationHandler(
      [weak, &dispatcher](platform::DisplayID, std::uint32_t flags) {
        if ((flags & kReconfigurationMask) == 0) return;
        // Every qualifying event schedules its own rediscovery.
        dispatcher.main().postAfter(kReconfigurationDelay, [weak] {
          if (auto self = weak.lock()) self->refreshDisplays();
        });
      });
  wakeObserver_ = collaborators_.displays.addWakeHandler(
      weakly(shared_from_this(), [](DisplayController& c) { c.handleWake(); }));
  tableReplacedObserver_ =
      collaborators_.displays.addTableReplacedHandler([weak](platform::DisplayID display) {
        if (auto self = weak.lock()) self->handleTableReplaced(display);
      });
}

void DisplayController::handleWake() {
  ddc_->wake();
  Queue& main = collaborators_.dispatcher.main();
  const auto self = shared_from_this();
  main.postAfter(kWakeDelay, weakly(self, [](DisplayController& c) { c.refreshDisplays(); }));
  for (const WorkItem& item : wakeReassertions_) item.cancel();
  wakeReassertions_.clear();
  for (const Duration delay : kWakeReassertionDelays) {
    wakeReassertions_.push_back(
        main.postAfter(delay, weakly(self, [](DisplayController& c) { c.reapplyGamma(); })));
  }
}

void DisplayController::handleTableReplaced(std::uint32_t displayID) {
  for (const ManagedDisplay& d : displays_()) {
    if (d.id != displayID) continue;
    if (const auto dimming = dimmingLevel(d)) applyGamma(d.id, *dimming);
    else if (tables_->whitePoint() != WhitePoint{}) applyGamma(d.id, 1.0);
    return;
  }
}

}  // namespace quorrel
