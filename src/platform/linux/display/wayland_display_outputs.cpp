#include "platform/linux/display/wayland_display_outputs.h"

#include <algorithm>

#include "platform/linux/display/drm_connector_edid.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/display/plausible_ramp.h"
#include "platform/linux/wayland/gamma_table_file.h"

namespace quorrel::linux_backend {

using platform::DisplayID;
using platform::DisplayStatus;
namespace reconfiguration = platform::reconfiguration;

namespace {

constexpr DisplayStatus kStatusFailed = -1;
// Transfer tables need at least a bottom and a top entry.
constexpr std::size_t kMinimumTableLength = 2;

// The odd wl_output transforms turn the output a quarter.
bool isTurned(std::int32_t transform) { return (transform & 1) != 0; }

// Where the output lies in the compositor's logical space: xdg-output's place, else the
// wl_output position and the mode scaled down.
Rect logicalRect(const WaylandOutput& output) {
  if (output.logical) {
    return Rect{double(output.logical->x), double(output.logical->y), double(output.logical->width),
                double(output.logical->height)};
  }
  const double scale = std::max(output.scale, 1);
  const double wide = isTurned(output.transform) ? output.modeHeight : output.modeWidth;
  const double high = isTurned(output.transform) ? output.modeWidth : output.modeHeight;
  return Rect{double(output.x), double(output.y), wide / scale, high / scale};
}

}  // namespace

WaylandDisplayOutputs::WaylandDisplayOutputs(Dispatcher& dispatcher, const DesktopOptions& options)
    : sysRoot_(options.ddc.sys),
      report_(options.report),
      reconfigurationHandlers_(dispatcher.main()),
      tableReplacedHandlers_(dispatcher.main()),
      client_(sessionWaylandDisplay(options),
              WaylandOutputClient::Handlers{
                  [this](std::uint32_t id) { reconfigurationHandlers_.post(id, reconfiguration::kAdd); },
                  [this](std::uint32_t id) {
                    forgetEdid(id);
                    reconfigurationHandlers_.post(id, reconfiguration::kSetMode | reconfiguration::kMoved);
                  },
                  [this](std::uint32_t id) {
                    forgetEdid(id);
                    reconfigurationHandlers_.post(id, reconfiguration::kRemove);
                  },
                  [this](std::uint32_t id) { tableReplacedHandlers_.post(id); }}) {}

bool WaylandDisplayOutputs::offersGammaControl() const {
  return client_.offersGlobal("zwlr_gamma_control_manager_v1");
}

std::vector<std::uint8_t> WaylandDisplayOutputs::edidOf(const WaylandOutput& output) const {
  std::lock_guard lock(edidMutex_);
  auto it = edids_.find(output.id);
  if (it == edids_.end()) it = edids_.emplace(output.id, readConnectorEdid(sysRoot_, output.name)).first;
  return it->second;
}

void WaylandDisplayOutputs::forgetEdid(std::uint32_t output) {
  std::lock_guard lock(edidMutex_);
  edids_.erase(output);
}

std::vector<DisplayOutput> WaylandDisplayOutputs::describe(const std::vector<WaylandOutput>& outputs) const {
  if (outputs.empty()) return {};
  // Wayland has no main output; the one at the logical origin stands for it, else the first.
  const auto origin = std::find_if(outputs.begin(), outputs.end(), [](const WaylandOutput& o) {
    const Rect r = logicalRect(o);
    return r.x == 0 && r.y == 0;
  });
  const Rect main = logicalRect(origin == outputs.end() ? outputs.front() : *origin);
  std::vector<DisplayOutput> described;
  for (const WaylandOutput& output : outputs) {
    const Rect logical = logicalRect(output);
    Rect bounds = logical;
    bounds.x -= main.x;
    bounds.y -= main.y;
    const bool turned = isTurned(output.transform);
    described.push_back(DisplayOutput{output.id, output.name, output.description, edidOf(output),
                                      std::uint32_t(std::max(turned ? output.modeHeight : output.modeWidth, 0)),
                                      std::uint32_t(std::max(turned ? output.modeWidth : output.modeHeight, 0)),
                                      bounds, logical, std::nullopt});
  }
  return described;
}

std::vector<DisplayOutput> WaylandDisplayOutputs::onlineOutputs() const { return describe(client_.outputs()); }

std::optional<DisplayOutput> WaylandDisplayOutputs::findOutput(DisplayID display) const {
  for (DisplayOutput& output : onlineOutputs()) {
    if (output.id == display) return std::move(output);
  }
  return std::nullopt;
}

DisplayStatus WaylandDisplayOutputs::setTransferTable(DisplayID display, std::span<const float> red,
                                                      std::span<const float> green, std::span<const float> blue) {
  if (red.size() < kMinimumTableLength || green.size() != red.size() || blue.size() != red.size()) {
    return kStatusFailed;
  }
  const std::optional<WaylandOutput> output = client_.output(display);
  if (!output) return kStatusFailed;
  // Full brightness: the control ends and the compositor shows the output's own table, which
  // leaves the output to a night-light program.
  if (isIdentityTable(red, green, blue)) {
    if (dimmed_.erase(display) != 0) client_.releaseGamma(display);
    return 0;
  }
  // A control the compositor refused or ended: another program holds the output's colours.
  const auto failure = [&] {
    return client_.isGammaRefused(display) ? platform::kDisplayStatusColoursHeldElsewhere : kStatusFailed;
  };
  const std::optional<std::size_t> size = client_.gammaSize(display);
  if (!size) return failure();
  if (*size > kMaxGammaSize) {
    // Tables that large would cost gigabytes; no output has one. The control goes, so that the
    // output stays free for other programs.
    client_.releaseGamma(display);
    dimmed_.erase(display);
    if (refusedSizes_.insert(display).second && report_) {
      report_("[Quorrel] Displays: the compositor reports a gamma table of " + std::to_string(*size) +
              " entries for output " + output->name + " (at most " + std::to_string(kMaxGammaSize) +
              " are taken); it is not dimmed");
    }
    return kStatusFailed;
  }
  const GammaRamp ramp = resampledRamp(red, green, blue, *size);
  const std::vector<std::uint16_t> table = packGammaTable(ramp.red, ramp.green, ramp.blue);
  if (!client_.setGamma(display, table)) {
    dimmed_.erase(display);
    return failure();
  }
  dimmed_.insert(display);
  return 0;
}

bool WaylandDisplayOutputs::showsForeignColors(DisplayID) {
  // The gamma-control protocol gives a client no way to read what another client set: an
  // output another program colours refuses the control instead.
  return false;
}

void WaylandDisplayOutputs::restoreColorSettings() {
  client_.releaseAllGamma();
  dimmed_.clear();
}

void WaylandDisplayOutputs::handleWake() {
  std::lock_guard lock(edidMutex_);
  edids_.clear();
}

Subscription WaylandDisplayOutputs::addReconfigurationHandler(platform::Displays::ReconfigurationHandler handler) {
  return reconfigurationHandlers_.add(std::move(handler));
}

Subscription WaylandDisplayOutputs::addTableReplacedHandler(platform::Displays::TableReplacedHandler handler) {
  return tableReplacedHandlers_.add(std::move(handler));
}

}  // namespace quorrel::linux_backend
