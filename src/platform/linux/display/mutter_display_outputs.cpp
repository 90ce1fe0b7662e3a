#include "platform/linux/display/mutter_display_outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "platform/linux/display/dimming_on_base.h"
#include "platform/linux/display/drm_connector_edid.h"
#include "platform/linux/display/state_folder.h"

namespace quorrel::linux_backend {

using platform::DisplayID;
using platform::DisplayStatus;
namespace reconfiguration = platform::reconfiguration;

namespace {

constexpr DisplayStatus kStatusFailed = -1;
constexpr const char* kTableCheckQueueLabel = "com.tovarek.quorrel.mutter-gamma-check";
constexpr std::size_t kMinimumTableLength = 2;
// GNOME's colour service; its Temperature property changes as the night light warms the picture.
constexpr const char* kColorBusName = "org.gnome.SettingsDaemon.Color";
constexpr const char* kColorObjectPath = "/org/gnome/SettingsDaemon/Color";
enum SignalIndex : std::size_t { kMonitorsChanged, kColorChanged };

// The outputs that show a picture with their CRTCs, placed in global display coordinates: the
// primary output's top-left corner is the origin (the first output's where none is primary).
std::vector<std::pair<DisplayOutput, std::uint32_t>> describe(const MutterResources& resources, const std::string& sysRoot) {
  std::vector<std::pair<DisplayOutput, std::uint32_t>> described;
  std::optional<Rect> main;
  for (const MutterOutput& output : resources.outputs) {
    if (output.currentCrtc < 0 || std::size_t(output.currentCrtc) >= resources.crtcs.size()) continue;
    const MutterCrtc& crtc = resources.crtcs[std::size_t(output.currentCrtc)];
    if (crtc.currentMode < 0 || crtc.width <= 0 || crtc.height <= 0) continue;
    DisplayOutput d;
    d.id = static_cast<DisplayID>(output.windowSystemId);
    d.name = output.name;
    d.edid = readConnectorEdid(sysRoot, output.name);
    d.pixelWidth = std::uint32_t(crtc.width);
    d.pixelHeight = std::uint32_t(crtc.height);
    d.serverBounds = Rect{double(crtc.x), double(crtc.y), double(crtc.width), double(crtc.height)};
    if (output.primary) main = d.serverBounds;
    described.emplace_back(std::move(d), crtc.id);
  }
  if (!main && !described.empty()) main = described.front().first.serverBounds;
  for (auto& [output, crtc] : described) {
    const Rect& s = output.serverBounds;
    output.bounds = Rect{s.x - main->x, s.y - main->y, s.width, s.height};
  }
  return described;
}

}  // namespace

std::string mutterStateFilePath(const DesktopOptions& options) {
  const std::string folder = stateFolderOf(options);
  std::string session = sessionWaylandDisplay(options);
  if (session.empty()) {
    const char* variable = std::getenv("DISPLAY");
    session = options.displayName.empty() ? (variable ? variable : "") : options.displayName;
  }
  return folder + "/" + gammaStateFileName("gnome-" + session);
}

MutterDisplayOutputs::MutterDisplayOutputs(Dispatcher& dispatcher, const DesktopOptions& options,
                                           std::shared_ptr<MutterDisplayConfig> config)
    : config_(std::move(config)),
      sysRoot_(options.ddc.sys),
      state_(mutterStateFilePath(options)),
      reconfigurationHandlers_(dispatcher.main()),
      tableReplacedHandlers_(dispatcher.main()),
      tableCheck_(dispatcher.makeSerialQueue(kTableCheckQueueLabel), options.tableCheckIntervalSeconds,
                  [this] { return checkTables(); }) {
  {
    std::lock_guard lock(mutex_);
    refreshIfStale();
    if (online_) {
      for (const Online& online : *online_) adoptAtStart(online);
    }
  }
  if (!writtenRamps_.empty()) tableCheck_.schedule();
  watch_ = std::make_unique<SessionBusSignalWatch>(
      options.sessionBusAddress,
      std::vector<SignalMatch>{
          {MutterDisplayConfig::kBusName, MutterDisplayConfig::kObjectPath, MutterDisplayConfig::kInterface,
           "MonitorsChanged"},
          {kColorBusName, kColorObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged"}},
      [this](std::size_t signal) {
        if (signal == kMonitorsChanged) handleMonitorsChanged();
        // The night light's new ramp, or a CRTC that was switched and lost its ramp.
        tableCheck_.runSoon();
      });
}

MutterDisplayOutputs::~MutterDisplayOutputs() { watch_.reset(); }

bool MutterDisplayOutputs::isAvailable() const {
  std::lock_guard lock(mutex_);
  refreshIfStale();
  return online_.has_value();
}

void MutterDisplayOutputs::refreshIfStale() const {
  if (online_) return;
  const std::optional<MutterResources> resources = config_->resources();
  if (!resources) return;
  serial_ = resources->serial;
  std::vector<Online> online;
  for (auto& [output, crtc] : describe(*resources, sysRoot_)) online.push_back(Online{std::move(output), crtc});
  online_ = std::move(online);
}

const MutterDisplayOutputs::Online* MutterDisplayOutputs::find(DisplayID display) const {
  refreshIfStale();
  if (!online_) return nullptr;
  const auto it = std::find_if(online_->begin(), online_->end(), [&](const Online& o) { return o.output.id == display; });
  return it == online_->end() ? nullptr : &*it;
}

void MutterDisplayOutputs::handleMonitorsChanged() {
  std::vector<std::pair<DisplayID, std::uint32_t>> events;
  {
    std::lock_guard lock(mutex_);
    std::map<DisplayID, Rect> before;
    if (online_) {
      for (const Online& o : *online_) before[o.output.id] = o.output.serverBounds;
    }
    online_.reset();
    refreshIfStale();
    std::set<DisplayID> now;
    for (const Online& o : online_ ? *online_ : std::vector<Online>{}) {
      now.insert(o.output.id);
      const auto old = before.find(o.output.id);
      if (old == before.end()) {
        events.emplace_back(o.output.id, reconfiguration::kAdd);
      } else if (!(old->second == o.output.serverBounds)) {
        events.emplace_back(o.output.id, reconfiguration::kSetMode | reconfiguration::kMoved);
      }
    }
    for (const auto& [id, bounds] : before) {
      if (now.count(id) == 0) events.emplace_back(id, reconfiguration::kRemove);
    }
  }
  for (const auto& [id, flags] : events) reconfigurationHandlers_.post(id, flags);
}

void MutterDisplayOutputs::handleWake() {
  {
    std::lock_guard lock(mutex_);
    online_.reset();
  }
  tableCheck_.runSoon();
}

std::vector<DisplayOutput> MutterDisplayOutputs::onlineOutputs() const {
  std::lock_guard lock(mutex_);
  refreshIfStale();
  std::vector<DisplayOutput> outputs;
  if (online_) {
    for (const Online& o : *online_) outputs.push_back(o.output);
  }
  return outputs;
}

std::optional<DisplayOutput> MutterDisplayOutputs::findOutput(DisplayID display) const {
  std::lock_guard lock(mutex_);
  const Online* online = find(display);
  if (!online) return std::nullopt;
  return online->output;
}

template <class Call>
auto MutterDisplayOutputs::withCurrentSerial(DisplayID display, Call call) -> decltype(call(0u, 0u)) {
  decltype(call(0u, 0u)) result{};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) online_.reset();
    const Online* online = find(display);
    if (!online) return result;
    result = call(serial_, online->crtc);
    if (result) return result;
  }
  return result;
}

std::optional<GammaRamp> MutterDisplayOutputs::shownRamp(DisplayID display) {
  return withCurrentSerial(display, [this](std::uint32_t serial, std::uint32_t crtc) { return config_->crtcGamma(serial, crtc); });
}

int MutterDisplayOutputs::writeRamp(DisplayID display, const GammaRamp& ramp) {
  const bool written = withCurrentSerial(display, [&](std::uint32_t serial, std::uint32_t crtc) {
    return config_->setCrtcGamma(serial, crtc, ramp) == 0;
  });
  return written ? 0 : kStatusFailed;
}

void MutterDisplayOutputs::adoptAtStart(const Online& online) {
  const auto shown = config_->crtcGamma(serial_, online.crtc);
  if (!shown) return;
  GammaRamp original = state_.originalAtStart(online.output.name, *shown);
  if (!state_.holds(online.output.name)) return;
  originalRamps_[online.output.id] = std::move(original);
  writtenRamps_[online.output.id] = *shown;
}

DisplayStatus MutterDisplayOutputs::release(DisplayID display, const std::string& name) {
  writtenRamps_.erase(display);
  const auto original = originalRamps_.find(display);
  // The output shows its own colours already; another program may have set them since.
  if (original == originalRamps_.end()) return 0;
  const auto shown = shownRamp(display);
  const DisplayStatus status = shown ? writeRamp(display, fittedRamp(original->second, shown->red.size())) : kStatusFailed;
  if (status != 0) return status;
  originalRamps_.erase(original);
  state_.forget(name);
  return status;
}

DisplayStatus MutterDisplayOutputs::setTransferTable(DisplayID display, std::span<const float> red,
                                                     std::span<const float> green, std::span<const float> blue) {
  if (red.size() < kMinimumTableLength || green.size() != red.size() || blue.size() != red.size()) return kStatusFailed;
  DisplayStatus status = kStatusFailed;
  {
    std::lock_guard lock(mutex_);
    const Online* online = find(display);
    if (!online) return kStatusFailed;
    const std::string name = online->output.name;
    if (isIdentityTable(red, green, blue)) return release(display, name);
    // The shown ramp gives the CRTC's size and, before the first write, the original.
    const auto shown = shownRamp(display);
    if (!shown) return kStatusFailed;
    auto original = originalRamps_.find(display);
    if (original == originalRamps_.end()) {
      original = originalRamps_.emplace(display, state_.originalAtStart(name, *shown)).first;
    }
    // On top of the output's own ramp, never on top of one the program wrote.
    GammaRamp ramp = dimmedOnBase(fittedRamp(original->second, shown->red.size()), red, green, blue);
    // The record reaches the file before the ramp reaches the compositor (see RandrDisplayOutputs).
    state_.recordWrite(name, original->second, ramp);
    status = writeRamp(display, ramp);
    if (status == 0) writtenRamps_[display] = std::move(ramp);
  }
  if (status == 0) tableCheck_.schedule();
  return status;
}

bool MutterDisplayOutputs::showsForeignColors(DisplayID display) {
  std::lock_guard lock(mutex_);
  const Online* online = find(display);
  if (!online) return false;
  if (const auto original = originalRamps_.find(display); original != originalRamps_.end()) {
    return !isIdentityRamp(original->second);
  }
  const std::string name = online->output.name;
  const auto shown = shownRamp(display);
  // A ramp an earlier run of the program left is not another program's.
  return shown && !isIdentityRamp(state_.originalAtStart(name, *shown));
}

void MutterDisplayOutputs::restoreColorSettings() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> restored;
  for (const auto& [display, ramp] : originalRamps_) {
    const Online* online = find(display);
    if (!online) continue;
    const std::string name = online->output.name;
    const auto shown = shownRamp(display);
    if (shown && writeRamp(display, fittedRamp(ramp, shown->red.size())) == 0) restored.push_back(name);
  }
  writtenRamps_.clear();
  originalRamps_.clear();
  // An output that is away keeps its record for the next start.
  for (const std::string& name : restored) state_.forget(name);
}

bool MutterDisplayOutputs::checkTables() {
  std::vector<DisplayID> replaced;
  bool watching = false;
  {
    std::lock_guard lock(mutex_);
    for (auto it = writtenRamps_.begin(); it != writtenRamps_.end();) {
      const auto shown = shownRamp(it->first);
      if (shown && *shown != fittedRamp(it->second, shown->red.size())) {
        replaced.push_back(it->first);
        // The night light's (or another program's) ramp is the output's own now.
        originalRamps_[it->first] = *shown;
        it = writtenRamps_.erase(it);
      } else {
        ++it;
      }
    }
    watching = !writtenRamps_.empty();
  }
  for (DisplayID display : replaced) tableReplacedHandlers_.post(display);
  return watching;
}

Subscription MutterDisplayOutputs::addReconfigurationHandler(platform::Displays::ReconfigurationHandler handler) {
  return reconfigurationHandlers_.add(std::move(handler));
}

Subscription MutterDisplayOutputs::addTableReplacedHandler(platform::Displays::TableReplacedHandler handler) {
  return tableReplacedHandlers_.add(std::move(handler));
}

}  // namespace quorrel::linux_backend
