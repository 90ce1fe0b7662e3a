#include "platform/linux/audio/pipewire_audio_carrier.h"

#include <sched.h>

#include <algorithm>

#include "base/format.h"
#include "base/uuid.h"
#include "platform/linux/audio/carrier_status.h"
#include "platform/linux/audio/tap_names.h"

namespace quorrel::linux_backend {

using platform::CarrierStatus;
using platform::kCarrierSuccess;
using platform::OutputConnection;

namespace {

// What the desktop's sound settings call our tap. Its node name is new for every bridge: streams
// are sent to the tap by name, and a session manager that still knows the previous bridge's tap
// (it was just removed) must never find that one under the name.
constexpr const char* kTapDescription = "Quorrel Volume Tap";

OutputConnection connectionOf(const PipewireOutput& output) {
  if (!output.hasOwnVolume) return OutputConnection::virtualDevice;
  const std::string& name = output.name;
  if (name.find("hdmi") != std::string::npos) return OutputConnection::hdmi;
  if (name.find("displayport") != std::string::npos) return OutputConnection::displayPort;
  if (name.find(".usb-") != std::string::npos) return OutputConnection::usb;
  return OutputConnection::builtIn;
}

}  // namespace

PipewireAudioCarrier::PipewireAudioCarrier(Dispatcher& dispatcher, const DesktopOptions& options)
    : defaultOutputHandlers_(dispatcher.main()), listHandlers_(dispatcher.main()) {
  PipewireConnection::Events events;
  events.outputsChanged = [this] { listHandlers_.post(); };
  events.defaultOutputChanged = [this] { defaultOutputHandlers_.post(); };
  // A server that went away empties the list; one that came back fills it again.
  events.connectionChanged = [this](bool) {
    listHandlers_.post();
    defaultOutputHandlers_.post();
  };
  connection_ = std::make_unique<PipewireConnection>(options.pipewireRemote.value_or(""), std::move(events));
}

PipewireAudioCarrier::~PipewireAudioCarrier() {
  // The connection's thread goes first: its events post into the handler lists.
  connection_.reset();
}

platform::CarrierNames PipewireAudioCarrier::names() const { return {"PipeWire", "Filter"}; }

void PipewireAudioCarrier::log(const std::string& line) const {
  if (log_) log_(line);
}

std::optional<PipewireOutput> PipewireAudioCarrier::outputNamed(const std::string& uid) const {
  for (PipewireOutput& output : connection_->outputs()) {
    if (output.name == uid) return std::move(output);
  }
  return std::nullopt;
}

CarrierStatus PipewireAudioCarrier::outputs(platform::AudioOutputList& list) {
  if (!connection_->isConnected()) return kStatusNotConnected;
  connection_->removeLeftoverTaps();
  const std::string defaultName = connection_->defaultOutput();
  platform::AudioOutputList found;
  for (const PipewireOutput& output : connection_->outputs()) {
    platform::AudioOutput listed;
    listed.uid = output.name;
    if (!output.description.empty()) listed.name = output.description;
    listed.connection = connectionOf(output);
    listed.hasOwnVolume = output.hasOwnVolume;
    if (output.name == defaultName) found.defaultUID = output.name;
    found.outputs.push_back(std::move(listed));
  }
  list = std::move(found);
  return kCarrierSuccess;
}

CarrierStatus PipewireAudioCarrier::setDefaultOutput(const std::string& uid) {
  CarrierStatus status = kCarrierSuccess;
  if (!connection_->isConnected()) {
    status = kStatusNotConnected;
  } else if (!outputNamed(uid)) {
    status = kStatusUnknownOutput;
  } else if (!connection_->setDefaultOutput(uid)) {
    status = kStatusRefused;
  }
  log("Set default sink \"" + uid + "\" -> " + formatStatus(status));
  return status;
}

CarrierStatus PipewireAudioCarrier::ownVolume(const std::string& uid, platform::OwnVolume& volume) {
  const auto output = outputNamed(uid);
  if (!output) return connection_->isConnected() ? kStatusUnknownOutput : kStatusNotConnected;
  if (!output->hasOwnVolume) return kStatusNoOwnVolume;
  const auto read = connection_->volume(uid);
  if (!read) return kStatusNotConnected;
  volume = platform::OwnVolume{std::clamp(read->level, 0.0, 1.0), read->muted};
  return kCarrierSuccess;
}

CarrierStatus PipewireAudioCarrier::setOwnVolume(const std::string& uid, const platform::OwnVolume& volume) {
  const auto output = outputNamed(uid);
  if (!output) return connection_->isConnected() ? kStatusUnknownOutput : kStatusNotConnected;
  if (!output->hasOwnVolume) return kStatusNoOwnVolume;
  return connection_->setVolume(uid, PipewireVolume{std::clamp(volume.level, 0.0, 1.0), volume.muted})
             ? kCarrierSuccess
             : kStatusRefused;
}

CarrierStatus PipewireAudioCarrier::watchOutputs(platform::OutputsChanged defaultChanged,
                                                 platform::OutputsChanged listChanged) {
  handlerSubscriptions_.push_back(defaultOutputHandlers_.add(std::move(defaultChanged)));
  handlerSubscriptions_.push_back(listHandlers_.add(std::move(listChanged)));
  return kCarrierSuccess;
}

void PipewireAudioCarrier::render(void* context, const float* input, float* output, std::size_t frames,
                                  std::uint32_t channels) noexcept {
  static_cast<platform::BridgeRender*>(context)->renderFrames(input, output, frames, channels);
}

platform::BridgeStart PipewireAudioCarrier::startBridge(const platform::BridgeTarget& target,
                                                        const platform::BridgeOptions& options,
                                                        std::shared_ptr<platform::BridgeRender> render) {
  std::lock_guard lock(mutex_);
  log("Bridge to \"" + target.name + "\" sink=" + target.uid);
  if (render_ || !render) return platform::BridgeStart::failed("Start error (" + formatStatus(kStatusBusy) + ")");
  if (!connection_->isConnected()) {
    return platform::BridgeStart::failed("Start error (" + formatStatus(kStatusNotConnected) + ")");
  }
  if (!outputNamed(target.uid)) {
    return platform::BridgeStart::failed("Start error (" + formatStatus(kStatusUnknownOutput) + ")");
  }
  keepsCallsDirect_ = options.keepsCallsDirect;
  PipewireBridgeRequest request;
  request.tapName = std::string(kTapSinkPrefix) + makeUUIDString();
  request.tapDescription = kTapDescription;
  request.target = target.uid;
  request.keepCallsDirect = keepsCallsDirect_;
  request.render = &PipewireAudioCarrier::render;
  request.renderContext = render.get();
  const bool started = connection_->startBridge(request);
  const CarrierStatus status = started ? kCarrierSuccess : connection_->isConnected() ? kStatusRefused : kStatusNotConnected;
  log("Start filter " + request.tapName + " monitor -> " + target.uid + " -> " + formatStatus(status));
  if (!started) return platform::BridgeStart::failed("Start error (" + formatStatus(status) + ")");
  render_ = std::move(render);
  running_.store(true);
  return platform::BridgeStart::started();
}

void PipewireAudioCarrier::stopBridge() {
  std::lock_guard lock(mutex_);
  if (!render_) return;
  running_.store(false);
  // The render no longer runs once this returns.
  connection_->stopBridge();
  log("Stop filter and remove tap");
  render_.reset();
}

CarrierStatus PipewireAudioCarrier::setCallsDirect(bool keepsCallsDirect) {
  std::lock_guard lock(mutex_);
  keepsCallsDirect_ = keepsCallsDirect;
  if (!render_) return kCarrierSuccess;
  if (!connection_->setCallsDirect(keepsCallsDirect)) return kStatusNotConnected;
  log(std::string("Calls ") + (keepsCallsDirect ? "stay direct" : "go through the bridge"));
  return kCarrierSuccess;
}

platform::BridgeHealth PipewireAudioCarrier::bridgeHealth() const {
  return {running_.load(), connection_->isConnected()};
}

platform::BridgeStatistics PipewireAudioCarrier::bridgeStatistics() const {
  const PipewireBridgeStats stats = connection_->bridgeStats();
  platform::BridgeStatistics statistics;
  statistics.idlePeriods = stats.idlePeriods;
  statistics.idle = stats.idle;
  statistics.rate = stats.rate;
  const auto policy = connection_->renderThreadPolicy();
  statistics.realtime = policy && (*policy == SCHED_FIFO || *policy == SCHED_RR) ? platform::RealtimeGrant::soundServer
                                                                                 : platform::RealtimeGrant::none;
  return statistics;
}

}  // namespace quorrel::linux_backend
