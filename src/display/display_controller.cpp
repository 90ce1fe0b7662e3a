#include "display/display_controller.h"

#include <algorithm>

#include "display/gamma_ramp.h"
#include "services/app_language.h"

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

}  // namespace

std::shared_ptr<DisplayController> DisplayController::create(Collaborators collaborators) {
  QUORREL_CHECK_MAIN_QUEUE();
  std::shared_ptr<DisplayController> controller(new DisplayController(collaborators));
  controller->refreshDisplays();
  controller->startObserving();
  return controller;
}

DisplayController::DisplayController(Collaborators collaborators)
    : collaborators_(collaborators),
      syncAllDisplays_(collaborators_.settings.boolValue(kSyncDisplaysKey).value_or(false)),
      allowUltraDim_(collaborators_.settings.boolValue(kUltraDimKey).value_or(true)),
      savedBrightness_(loadSavedBrightness(collaborators_.settings, kSavedBrightnessKey)),
      loader_(std::make_shared<DisplayServicesLoader>(collaborators_.displays)),
      discovery_(std::make_shared<DisplayDiscovery>(collaborators_.dispatcher, collaborators_.displays, loader_)) {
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
  dispatcher.serialBackground().post([discovery = discovery_, screens = std::move(screens),
                            saved = savedBrightness_, &dispatcher,
                            weak = weak_from_this()]() mutable {
    DisplayListResult result = discovery->buildDisplayList(screens, saved);
    dispatcher.main().post([weak, result = std::move(result)] {
      if (auto self = weak.lock()) self->publish(result);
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
  displays_.set(result.displays);
  reapplyGamma();
  const bool sync = syncAllDisplays_();
  collaborators_.routingBox.update([&result, sync](KeyRoutingSnapshot& s) {
    s.hasExternalDisplay = result.hasExternalDisplay;
    s.syncAllDisplays = sync;
    s.builtInDisplayBounds = result.builtInDisplayBounds;
  });
}

void DisplayController::applyGamma(std::uint32_t displayID, double level) {
  // After the quit step nothing may dim again.
  if (colorSettingsRestored_) return;
  quorrel::applyGamma(collaborators_.displays, displayID, level, allowUltraDim_());
}

void DisplayController::setBrightness(std::uint32_t displayID, double level, bool showIndicator) {
  QUORREL_CHECK_MAIN_QUEUE();
  if (displays_().empty()) return;
  const double clamped = clampLevel(level);
  const auto& list = displays_();
  auto it = std::find_if(list.begin(), list.end(),
                         [displayID](const ManagedDisplay& d) { return d.id == displayID; });
  if (it == list.end()) return;
  const std::size_t index = static_cast<std::size_t>(it - list.begin());
  displays_.modify([&](std::vector<ManagedDisplay>& l) { l[index].brightness = clamped; });
  // The back-ends below do not touch the list, so the reference stays valid.
  const ManagedDisplay& display = displays_()[index];

  switch (display.mode) {
    case BrightnessMode::nativeBuiltIn:
      loader_->writeBuiltInBrightness(display.id, clamped);
      break;
    case BrightnessMode::hardwareDDC:
      // No DDC/CI back-end: the recorded level is the only effect.
      break;
    case BrightnessMode::smoothGamma:
      applyGamma(display.id, clamped);
      saveBrightness(display.id, false, clamped);
      break;
  }
  if (showIndicator) collaborators_.indicator.show(HUDKind::brightness, display.name, display.id, clamped);
}

bool DisplayController::handleBrightnessKey(bool up, bool fine) {
  QUORREL_CHECK_MAIN_QUEUE();
  const std::vector<ManagedDisplay> externals = externalDisplays();
  if (externals.empty()) return false;
  const double delta = (fine ? kFineKeyStep : kKeyStep) * (up ? 1.0 : -1.0);
  if (syncAllDisplays_()) return stepAllDisplays(delta);

  const std::optional<ManagedDisplay> underMouse = displayUnderMouse();
  if (underMouse && underMouse->isBuiltIn) {
    // The system changed the built-in backlight itself; read its new level back shortly.
    collaborators_.dispatcher.main().postAfter(
        kBuiltInResyncDelay,
        weakly(shared_from_this(), [](DisplayController& c) { c.resyncBuiltInBrightness(); }));
    return false;
  }
  const ManagedDisplay& target = underMouse ? *underMouse : externals.front();
  const double floor = allowUltraDim_() ? kKeyFloorUltraDim : kKeyFloorNormal;
  double level = target.brightness + delta;
  if (!(level <= 1.0)) level = 1.0;
  if (level < floor) level = floor;
  setBrightness(target.id, level, true);
  return true;
}

bool DisplayController::stepAllDisplays(double delta) {
  const ManagedDisplay first = externalDisplays().front();
  double level = first.brightness + delta;
  level = level < 1.0 ? std::max(level, kKeyFloorSynchronised) : 1.0;
  std::vector<std::uint32_t> ids;
  for (const ManagedDisplay& d : displays_()) ids.push_back(d.id);
  for (std::uint32_t id : ids) setBrightness(id, level, false);
  collaborators_.indicator.show(HUDKind::brightness, collaborators_.language.text("All Displays", "Alle Displays"), first.id,
                  level);
  return true;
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
  for (const platform::ScreenInfo& screen : collaborators_.windowing.screens()) {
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
  const std::string key = savedBrightnessKey(collaborators_.displays.vendorNumber(displayID),
                                             collaborators_.displays.modelNumber(displayID), isBuiltIn);
  savedBrightness_[key] = level;
  json::Object table;
  for (const auto& [name, value] : savedBrightness_) table.emplace(name, value);
  collaborators_.settings.setValue(kSavedBrightnessKey, std::move(table));
}

void DisplayController::reapplyGamma() {
  QUORREL_CHECK_MAIN_QUEUE();
  for (const ManagedDisplay& d : displays_()) {
    if (d.mode == BrightnessMode::smoothGamma) applyGamma(d.id, d.brightness);
  }
}

void DisplayController::resetBrightnessToFull() {
  QUORREL_CHECK_MAIN_QUEUE();
  for (const ManagedDisplay& d : externalDisplays()) setBrightness(d.id, 1.0, false);
}

void DisplayController::restoreColorSettings() {
  QUORREL_CHECK_MAIN_QUEUE();
  for (const WorkItem& item : wakeReassertions_) item.cancel();
  wakeReassertions_.clear();
  colorSettingsRestored_ = true;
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
    if (d.id == displayID && d.mode == BrightnessMode::smoothGamma) {
      applyGamma(d.id, d.brightness);
      return;
    }
  }
}

}  // namespace quorrel
