#include "platform/linux/display/linux_displays.h"

#include <algorithm>

#include "platform/linux/display/ddc/ddc_channel_opener.h"
#include "platform/linux/display/ddc_reply_waits.h"
#include "platform/linux/display/edid.h"
#include "platform/linux/display/mutter_display_outputs.h"
#include "platform/linux/display/output_name.h"
#include "platform/linux/display/panel_registry.h"
#include "platform/linux/display/randr_display_outputs.h"
#include "platform/linux/display/state_folder.h"
#include "platform/linux/display/sysfs_backlight_library.h"
#include "platform/linux/display/wayland_display_outputs.h"
#include "platform/linux/x11/randr_screen.h"

namespace quorrel::linux_backend {

using platform::DisplayID;
using platform::DisplayStatus;

namespace {

// The display paths of the session, with what was opened while asking for them: the outputs
// of the chosen source, and KDE Plasma's brightness service where it dims.
struct OpenedDisplayPaths {
  DisplayPaths paths;
  std::unique_ptr<DisplayOutputs> outputs;
  std::shared_ptr<PlasmaScreenBrightness> plasma;
};

OpenedDisplayPaths openDisplayPaths(Dispatcher& dispatcher, const DesktopOptions& options) {
  std::unique_ptr<WaylandDisplayOutputs> compositor;
  std::shared_ptr<MutterDisplayConfig> mutterService;
  std::unique_ptr<MutterDisplayOutputs> mutter;
  std::shared_ptr<PlasmaScreenBrightness> plasma;
  const auto probe = [&](DisplayProbe question, DisplaySessionFacts& facts) {
    switch (question) {
      case DisplayProbe::compositor:
        compositor = std::make_unique<WaylandDisplayOutputs>(dispatcher, options);
        facts.compositorReached = compositor->isAvailable();
        facts.gammaControlOffered = *facts.compositorReached && compositor->offersGammaControl();
        break;
      case DisplayProbe::mutterService:
        mutterService = std::make_shared<MutterDisplayConfig>(options.sessionBusAddress);
        facts.mutterServiceRunning = mutterService->isRunning();
        facts.mutterGammaSupported = *facts.mutterServiceRunning && mutterService->nightLightSupported().value_or(false);
        break;
      case DisplayProbe::mutterOutputs:
        mutter = std::make_unique<MutterDisplayOutputs>(dispatcher, options, mutterService);
        facts.mutterOutputsReached = mutter->isAvailable();
        break;
      case DisplayProbe::plasmaBrightness:
        plasma = std::make_shared<PlasmaScreenBrightness>(options.sessionBusAddress);
        facts.plasmaBrightnessRunning = plasma->isRunning();
        break;
    }
  };
  OpenedDisplayPaths opened;
  opened.paths = settleDisplayPaths(displaySessionFacts(!sessionWaylandDisplay(options).empty()), probe);
  switch (opened.paths.outputs) {
    case DisplayOutputSource::xRandr:
      opened.outputs = std::make_unique<RandrDisplayOutputs>(dispatcher, options);
      break;
    case DisplayOutputSource::compositor:
      opened.outputs = std::move(compositor);
      break;
    case DisplayOutputSource::mutter:
      opened.outputs = std::move(mutter);
      break;
  }
  if (opened.paths.monitors == MonitorBrightness::plasmaThenDdcCi) opened.plasma = std::move(plasma);
  return opened;
}

}  // namespace

LinuxDisplays::LinuxDisplays(Dispatcher& dispatcher, const DesktopOptions& options)
    : dispatcher_(dispatcher),
      ddcRoots_(options.ddc),
      replyWaits_(std::make_shared<DdcReplyWaits>(stateFolderOf(options))),
      backlight_(std::make_shared<SysfsBacklight>(options.backlightRoot)),
      wakeHandlers_(dispatcher.main()) {
  OpenedDisplayPaths opened = openDisplayPaths(dispatcher, options);
  paths_ = std::move(opened.paths);
  outputs_ = std::move(opened.outputs);
  plasma_ = std::move(opened.plasma);
  if (!outputs_->isAvailable()) return;
  sleepWatch_ = std::make_unique<LogindSleepWatch>([this] {
    outputs_->handleWake();
    wakeHandlers_.post();
  });
}

LinuxDisplays::~LinuxDisplays() { sleepWatch_.reset(); }

std::optional<ShownDisplay> LinuxDisplays::displayShowing(const std::string& name, const Rect& rootBounds) const {
  const std::vector<DisplayOutput> outputs = outputs_->onlineOutputs();
  const auto shown = [](const DisplayOutput& output) {
    return ShownDisplay{output.id, outputDisplayName(output.edid, output.description, output.name)};
  };
  for (const DisplayOutput& output : outputs) {
    if (!name.empty() && output.name == name) return shown(output);
  }
  for (const DisplayOutput& output : outputs) {
    if (output.serverBounds == rootBounds) return shown(output);
  }
  return std::nullopt;
}

std::vector<DisplayID> LinuxDisplays::onlineDisplays() const {
  std::vector<DisplayID> ids;
  for (const DisplayOutput& output : outputs_->onlineOutputs()) ids.push_back(output.id);
  return ids;
}

bool LinuxDisplays::isBuiltIn(DisplayID display) const {
  const auto output = outputs_->findOutput(display);
  return output && isBuiltInConnector(output->name);
}

std::uint32_t LinuxDisplays::pixelsWide(DisplayID display) const {
  const auto output = outputs_->findOutput(display);
  return output ? output->pixelWidth : 0;
}

std::uint32_t LinuxDisplays::pixelsHigh(DisplayID display) const {
  const auto output = outputs_->findOutput(display);
  return output ? output->pixelHeight : 0;
}

std::uint32_t LinuxDisplays::vendorNumber(DisplayID display) const {
  const auto output = outputs_->findOutput(display);
  const auto identity = output ? parseEdid(output->edid) : std::nullopt;
  return identity ? identity->vendorNumber : 0;
}

std::uint32_t LinuxDisplays::modelNumber(DisplayID display) const {
  const auto output = outputs_->findOutput(display);
  const auto identity = output ? parseEdid(output->edid) : std::nullopt;
  return identity ? identity->productCode : 0;
}

Rect LinuxDisplays::bounds(DisplayID display) const {
  const auto output = outputs_->findOutput(display);
  return output ? output->bounds : Rect{};
}

std::optional<std::vector<platform::RegistryService>> LinuxDisplays::registryServices(
    const std::string& className) const {
  if (!outputs_->isAvailable()) return std::nullopt;
  std::vector<platform::RegistryService> services;
  if (className != kPanelServiceClass) return services;
  // One service per external online output, in the order of the online list, which is how the
  // discovery pairs them with the displays.
  for (const DisplayOutput& output : outputs_->onlineOutputs()) {
    if (isBuiltInConnector(output.name)) continue;
    services.push_back(panelRegistryService(parseEdid(output.edid),
                                            outputDisplayName(output.edid, output.description, output.name)));
  }
  return services;
}

std::shared_ptr<platform::BacklightLibrary> LinuxDisplays::openBacklightLibrary(const std::string&) {
  // The path names the macOS library; here the backlight class stands in for it, and without a
  // backlight device there is nothing to open.
  if (!backlight_->device()) return nullptr;
  return std::make_shared<SysfsBacklightLibrary>(backlight_);
}

platform::DdcOpening LinuxDisplays::openDdcChannel(DisplayID display, Queue& ddcQueue) {
  const std::optional<DisplayOutput> output = outputs_->findOutput(display);
  // The built-in panel's backlight is the sysfs one; an output without an EDID cannot be matched.
  if (!output || isBuiltInConnector(output->name)) return {};
  if (plasma_) {
    const std::vector<DisplayOutput> outputs = outputs_->onlineOutputs();
    const bool onlyExternal = std::count_if(outputs.begin(), outputs.end(), [](const DisplayOutput& o) {
                                return !isBuiltInConnector(o.name);
                              }) == 1;
    const auto identity = parseEdid(output->edid);
    if (const auto shown = plasmaDisplayFor(plasma_->displays(), output->name, identity ? identity->productName : "",
                                            onlyExternal)) {
      return {platform::DdcAccess::opened, std::make_shared<PlasmaBrightnessChannel>(plasma_, shown->dbusName, ddcQueue)};
    }
  }
  if (output->edid.empty()) return {};
  // The learned wait is kept on the DDC queue, where the channel tells it.
  return linux_backend::openDdcChannel(
      dispatcher_, ddcQueue, ddcRoots_, output->edid, DdcOutputIdentity{output->name, output->connectorId},
      replyWaits_->waitFor(output->edid),
      [waits = replyWaits_, edid = output->edid](std::chrono::microseconds wait) { waits->remember(edid, wait); });
}

DisplayStatus LinuxDisplays::setTransferTable(DisplayID display, std::span<const float> red,
                                              std::span<const float> green, std::span<const float> blue) {
  return outputs_->setTransferTable(display, red, green, blue);
}

void LinuxDisplays::restoreColorSettings() { outputs_->restoreColorSettings(); }

bool LinuxDisplays::showsForeignColors(DisplayID display) { return outputs_->showsForeignColors(display); }

Subscription LinuxDisplays::addReconfigurationHandler(ReconfigurationHandler handler) {
  return outputs_->addReconfigurationHandler(std::move(handler));
}

Subscription LinuxDisplays::addWakeHandler(WakeHandler handler) { return wakeHandlers_.add(std::move(handler)); }

Subscription LinuxDisplays::addTableReplacedHandler(TableReplacedHandler handler) {
  return outputs_->addTableReplacedHandler(std::move(handler));
}

}  // namespace quorrel::linux_backend
