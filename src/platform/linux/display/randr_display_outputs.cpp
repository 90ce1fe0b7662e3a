#include "platform/linux/display/randr_display_outputs.h"

#include <algorithm>
#include <cstdlib>

#include "platform/linux/display/dimming_on_base.h"
#include "platform/linux/display/plausible_ramp.h"
#include "platform/linux/display/state_folder.h"

namespace quorrel::linux_backend {

using platform::DisplayID;
using platform::DisplayStatus;

namespace {

constexpr DisplayStatus kStatusFailed = -1;
constexpr const char* kTableCheckQueueLabel = "com.tovarek.quorrel.gamma-check";
// Transfer tables need at least a bottom and a top entry.
constexpr std::size_t kMinimumTableLength = 2;

// The state file of this X display.
std::string stateFilePath(const DesktopOptions& options) {
  const std::string folder = stateFolderOf(options);
  std::string display = options.displayName;
  if (display.empty()) {
    const char* variable = std::getenv("DISPLAY");
    display = variable ? variable : "";
  }
  return folder + "/" + gammaStateFileName(display);
}

}  // namespace

RandrDisplayOutputs::RandrDisplayOutputs(Dispatcher& dispatcher, const DesktopOptions& options)
    : connection_(options.displayName),
      screen_(connection_),
      state_(stateFilePath(options)),
      reconfigurationHandlers_(dispatcher.main()),
      tableReplacedHandlers_(dispatcher.main()),
      tableCheck_(dispatcher.makeSerialQueue(kTableCheckQueueLabel), options.tableCheckIntervalSeconds,
                  [this] { return checkTables(); }) {
  {
    std::lock_guard lock(mutex_);
    for (const RandrOutput& output : layout().screens()) adoptAtStart(output);
  }
  // A ramp adopted from a previous run is watched like one written now.
  if (!writtenRamps_.empty()) tableCheck_.schedule();
  if (!screen_.isAvailable()) return;
  watcher_ = std::make_unique<RandrWatcher>(
      options.displayName, [this] { invalidate(); },
      [this](std::uint32_t display, std::uint32_t flags) {
        reconfigurationHandlers_.post(display, flags);
        // A CRTC that was switched or reassigned may have lost its ramp.
        tableCheck_.runSoon();
      });
}

RandrDisplayOutputs::~RandrDisplayOutputs() { watcher_.reset(); }

void RandrDisplayOutputs::handleWake() {
  invalidate();
  tableCheck_.runSoon();
}

void RandrDisplayOutputs::refreshIfStale() const {
  if (layout_) return;
  std::vector<RandrOutput> outputs = screen_.outputs();
  std::erase_if(outputs, [](const RandrOutput& o) { return !o.isOnline(); });
  online_ = outputs;
  layout_.emplace(std::move(outputs), screen_.primaryOutput());
  rampSizes_.clear();
  for (const RandrOutput& output : online_) {
    const int size = screen_.gammaSize(output.crtc);
    if (size > 0) rampSizes_[output.crtc] = std::size_t(size);
  }
}

void RandrDisplayOutputs::invalidate() {
  std::lock_guard lock(mutex_);
  layout_.reset();
  dropRampRequests();
}

void RandrDisplayOutputs::dropRampRequests() {
  for (const auto& [display, request] : rampRequests_) screen_.dropGamma(request.sequence);
  rampRequests_.clear();
}

std::size_t RandrDisplayOutputs::rampSize(const RandrOutput& output) const {
  auto it = rampSizes_.find(output.crtc);
  return it == rampSizes_.end() ? 0 : it->second;
}

namespace {

DisplayOutput toDisplayOutput(const RandrOutput& output, const DesktopLayout& layout) {
  return DisplayOutput{output.id,          output.name,   {},           output.edid,
                       output.pixelWidth,  output.pixelHeight, layout.toDisplayBounds(output.bounds),
                       output.bounds,      output.connectorId};
}

}  // namespace

std::vector<DisplayOutput> RandrDisplayOutputs::onlineOutputs() const {
  std::lock_guard lock(mutex_);
  const DesktopLayout& current = layout();
  std::vector<DisplayOutput> outputs;
  for (const RandrOutput& output : online_) outputs.push_back(toDisplayOutput(output, current));
  return outputs;
}

std::optional<DisplayOutput> RandrDisplayOutputs::findOutput(DisplayID display) const {
  std::lock_guard lock(mutex_);
  const DesktopLayout& current = layout();
  const RandrOutput* output = current.find(display);
  if (!output) return std::nullopt;
  return toDisplayOutput(*output, current);
}

void RandrDisplayOutputs::adoptAtStart(const RandrOutput& output) {
  const auto shown = screen_.readGamma(output.crtc);
  if (!shown) return;
  GammaRamp original = state_.originalAtStart(output.name, *shown);
  if (!state_.holds(output.name)) return;
  originalRamps_[output.id] = std::move(original);
  writtenRamps_[output.id] = *shown;
}

void RandrDisplayOutputs::rememberOriginalRamp(const RandrOutput& output) {
  if (originalRamps_.count(output.id) != 0) return;
  // An output that was away at start may come back with a ramp of an earlier run.
  const auto shown = screen_.readGamma(output.crtc);
  if (!shown) return;
  // A dark ramp found on screen is no original to return to at full brightness.
  originalRamps_.emplace(output.id, plausibleOriginalOrIdentity(state_.originalAtStart(output.name, *shown),
                                                               shown->red.size()));
}

DisplayStatus RandrDisplayOutputs::release(const RandrOutput& output) {
  // An output that was away at start may come back with the ramp an earlier run left on it.
  if (originalRamps_.count(output.id) == 0 && state_.holds(output.name)) adoptAtStart(output);
  writtenRamps_.erase(output.id);
  const auto original = originalRamps_.find(output.id);
  // The output shows its own colours already; another program may have set them since.
  if (original == originalRamps_.end()) return 0;
  const std::size_t size = rampSize(output);
  dropRampRequests();
  const DisplayStatus status = size > 0 ? screen_.writeGamma(output.crtc, fittedRamp(original->second, size)) : kStatusFailed;
  if (status != 0) return status;
  originalRamps_.erase(original);
  state_.forget(output.name);
  return status;
}

DisplayStatus RandrDisplayOutputs::setTransferTable(DisplayID display, std::span<const float> red,
                                              std::span<const float> green, std::span<const float> blue) {
  if (red.size() < kMinimumTableLength || green.size() != red.size() || blue.size() != red.size()) {
    return kStatusFailed;
  }
  DisplayStatus status = kStatusFailed;
  {
    std::lock_guard lock(mutex_);
    const RandrOutput* output = layout().find(display);
    if (!output) return kStatusFailed;
    const std::size_t entries = rampSize(*output);
    if (entries == 0) return kStatusFailed;
    if (isIdentityTable(red, green, blue)) return release(*output);
    rememberOriginalRamp(*output);
    const auto original = originalRamps_.find(display);
    // The dimming goes on top of the output's own ramp (a night light's, a calibration), never
    // on top of one the program wrote.
    GammaRamp ramp = original != originalRamps_.end()
                         ? dimmedOnBase(fittedRamp(original->second, entries), red, green, blue)
                         : resampledRamp(red, green, blue, entries);
    // The record reaches the file before the ramp reaches the server, so that no moment exists
    // in which a crash leaves a dimmed monitor whose original is lost. A record that cannot be
    // written does not keep the user from dimming.
    if (original != originalRamps_.end()) state_.recordWrite(output->name, original->second, ramp);
    dropRampRequests();
    status = screen_.writeGamma(output->crtc, ramp);
    if (status == 0) writtenRamps_[display] = std::move(ramp);
  }
  // Outside the lock: the check takes it while it runs.
  if (status == 0) tableCheck_.schedule();
  return status;
}

void RandrDisplayOutputs::restoreColorSettings() {
  std::lock_guard lock(mutex_);
  const DesktopLayout& current = layout();
  std::vector<std::string> restored;
  for (const auto& [display, ramp] : originalRamps_) {
    const RandrOutput* output = current.find(display);
    if (!output) continue;
    const std::size_t size = rampSize(*output);
    if (size > 0 && screen_.writeGamma(output->crtc, fittedRamp(ramp, size)) == 0) restored.push_back(output->name);
  }
  writtenRamps_.clear();
  originalRamps_.clear();
  dropRampRequests();
  // An output that is away keeps its record: if it comes back with the ramp the program wrote,
  // the next start still knows the original.
  for (const std::string& name : restored) state_.forget(name);
}

bool RandrDisplayOutputs::showsForeignColors(DisplayID display) {
  std::lock_guard lock(mutex_);
  const RandrOutput* output = layout().find(display);
  if (!output) return false;
  if (const auto original = originalRamps_.find(display); original != originalRamps_.end()) {
    return !isIdentityRamp(original->second);
  }
  const auto shown = screen_.readGamma(output->crtc);
  // A ramp an earlier run of the program left is not another program's.
  return shown && !isIdentityRamp(state_.originalAtStart(output->name, *shown));
}

bool RandrDisplayOutputs::checkTables() {
  std::vector<DisplayID> replaced;
  bool watching = false;
  {
    std::lock_guard lock(mutex_);
    if (writtenRamps_.empty()) {
      dropRampRequests();
      return false;
    }
    const DesktopLayout& current = layout();
    std::map<DisplayID, RampRequest> requests;
    requests.swap(rampRequests_);
    for (auto it = writtenRamps_.begin(); it != writtenRamps_.end();) {
      const RandrOutput* output = current.find(it->first);
      // The reply to the last run's request when it read this output's CRTC; nothing changed
      // on the program's side since, or the request would have been dropped. Otherwise (the
      // first run after a change) the ramp is read now.
      const auto request = requests.find(it->first);
      const bool asked = request != requests.end() && output && request->second.crtc == output->crtc;
      // An output without a CRTC shows nothing; its ramp is compared once it is back.
      const auto shown = asked ? screen_.takeGamma(request->second.sequence)
                         : output ? screen_.readGamma(output->crtc)
                                  : std::nullopt;
      if (asked) requests.erase(request);
      if (shown && *shown != fittedRamp(it->second, shown->red.size())) {
        replaced.push_back(it->first);
        // The ramp another program set in place of the program's is the output's own now: the
        // dimming goes on top of it, and full brightness and the quit put it back.
        originalRamps_[it->first] = plausibleOriginalOrIdentity(*shown, shown->red.size());
        // Reported once; the next write records it again.
        it = writtenRamps_.erase(it);
      } else {
        if (output) rampRequests_[it->first] = {screen_.requestGamma(output->crtc), output->crtc};
        ++it;
      }
    }
    for (const auto& [display, request] : requests) screen_.dropGamma(request.sequence);
    watching = !writtenRamps_.empty();
  }
  for (DisplayID display : replaced) tableReplacedHandlers_.post(display);
  return watching;
}

Subscription RandrDisplayOutputs::addReconfigurationHandler(platform::Displays::ReconfigurationHandler handler) {
  return reconfigurationHandlers_.add(std::move(handler));
}

Subscription RandrDisplayOutputs::addTableReplacedHandler(platform::Displays::TableReplacedHandler handler) {
  return tableReplacedHandlers_.add(std::move(handler));
}

}  // namespace quorrel::linux_backend
