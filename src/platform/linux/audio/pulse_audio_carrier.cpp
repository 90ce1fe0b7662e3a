#include "platform/linux/audio/pulse_audio_carrier.h"

#include <pulse/def.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/format.h"
#include "base/text.h"
#include "base/uuid.h"
#include "platform/linux/audio/carrier_status.h"
#include "platform/linux/audio/tap_names.h"
#include "platform/linux/audio/tap_sweep.h"

namespace quorrel::linux_backend {

using platform::CarrierStatus;
using platform::kCarrierSuccess;
using platform::OutputConnection;

namespace {

constexpr const char* kNullSinkModule = "module-null-sink";
// What the desktop's sound settings call our tap sink.
constexpr const char* kTapDescription = "Quorrel Volume Tap";

// Whether `text` contains the lower-case `part`, in any case.
bool contains(const std::string& text, const char* part) { return containsText(asciiLowercased(text), part); }

OutputConnection connectionOf(const PulseSink& sink) {
  if (!sink.isHardware) return OutputConnection::virtualDevice;
  if (sink.bus == "thunderbolt") return OutputConnection::thunderbolt;
  if (contains(sink.activePortName, "displayport")) return OutputConnection::displayPort;
  if (sink.activePortType == PA_DEVICE_PORT_TYPE_HDMI || contains(sink.activePortName, "hdmi")) {
    return OutputConnection::hdmi;
  }
  if (sink.bus == "usb") return OutputConnection::usb;
  return OutputConnection::builtIn;
}

// Module arguments of a tap's null sink. The name is ours (the prefix and an UUID); the
// description is a constant without quotes. The owner property marks the sink as a tap of this
// process, so that a later run can tell a tap left behind by a killed one from anybody else's.
std::string nullSinkArguments(const std::string& sinkName) {
  return "sink_name=" + sinkName + " rate=" + std::to_string(PulseClient::kRate) +
         " channels=" + std::to_string(PulseClient::kChannels) + " format=float32le" +
         " sink_properties=\"device.description='" + kTapDescription + "' " + kTapOwnerProperty + "=" +
         std::to_string(getpid()) + "\"";
}

// A tap of ours whose process is gone.
bool isLeftoverTap(const PulseSink& sink) {
  const long pid = tapOwner(sink);
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

platform::RealtimeGrant grantOf(RealtimeGrant grant) {
  switch (grant) {
    case RealtimeGrant::scheduler: return platform::RealtimeGrant::scheduler;
    case RealtimeGrant::realtimeKit: return platform::RealtimeGrant::realtimeKit;
    case RealtimeGrant::none: break;
  }
  return platform::RealtimeGrant::none;
}

}  // namespace

PulseAudioCarrier::PulseAudioCarrier(Dispatcher& dispatcher, const DesktopOptions& options)
    : watcherCommand_(options.tapWatcherCommand),
      soundServer_(options.soundServer),
      defaultOutputHandlers_(dispatcher.main()),
      listHandlers_(dispatcher.main()) {
  PulseClient::Events events;
  events.sinksChanged = [this] { listHandlers_.post(); };
  events.defaultSinkChanged = [this] { defaultOutputHandlers_.post(); };
  // A server that went away empties the list; one that came back fills it again.
  events.connectionChanged = [this](bool connected) {
    if (connected) ++connections_;
    listHandlers_.post();
    defaultOutputHandlers_.post();
  };
  client_ = std::make_unique<PulseClient>(options.soundServer, std::move(events));
}

PulseAudioCarrier::~PulseAudioCarrier() {
  // The client's thread goes first: its events post into the handler lists.
  client_.reset();
}

platform::CarrierNames PulseAudioCarrier::names() const { return {"PulseAudio", "Render routine"}; }

void PulseAudioCarrier::log(const std::string& line) const {
  if (log_) log_(line);
}

std::optional<PulseSink> PulseAudioCarrier::sinkNamed(const std::string& name) {
  for (PulseSink& s : client_->sinks()) {
    if (s.name == name) return std::move(s);
  }
  return std::nullopt;
}

void PulseAudioCarrier::removeLeftoverTaps() {
  std::lock_guard lock(mutex_);
  const std::uint64_t connection = connections_.load();
  if (connection == sweptConnection_) return;
  sweptConnection_ = connection;
  removeTaps(*client_, isLeftoverTap);
}

CarrierStatus PulseAudioCarrier::outputs(platform::AudioOutputList& list) {
  if (!client_->isConnected()) return kStatusNotConnected;
  removeLeftoverTaps();
  const std::optional<std::string> defaultSink = client_->defaultSinkName();
  platform::AudioOutputList found;
  for (const PulseSink& s : client_->sinks()) {
    if (isTapName(s.name)) continue;
    platform::AudioOutput output;
    output.uid = s.name;
    if (!s.description.empty()) output.name = s.description;
    output.connection = connectionOf(s);
    output.hasOwnVolume = s.hasHardwareVolume;
    if (s.name == defaultSink) found.defaultUID = s.name;
    found.outputs.push_back(std::move(output));
  }
  list = std::move(found);
  return kCarrierSuccess;
}

CarrierStatus PulseAudioCarrier::setDefaultOutput(const std::string& uid) {
  const CarrierStatus status = sinkNamed(uid) && !isTapName(uid) ? client_->setDefaultSink(uid) : kStatusUnknownOutput;
  log("Set default sink \"" + uid + "\" -> " + formatStatus(status));
  return status;
}

CarrierStatus PulseAudioCarrier::ownVolume(const std::string& uid, platform::OwnVolume& volume) {
  const auto s = sinkNamed(uid);
  if (!s) return client_->isConnected() ? kStatusUnknownOutput : kStatusNotConnected;
  if (!s->hasHardwareVolume) return kStatusNoOwnVolume;
  const std::optional<PulseSinkVolume> read = client_->sinkVolume(s->index);
  if (!read) return kStatusNotConnected;
  volume = platform::OwnVolume{read->level, read->muted};
  return kCarrierSuccess;
}

CarrierStatus PulseAudioCarrier::setOwnVolume(const std::string& uid, const platform::OwnVolume& volume) {
  const auto s = sinkNamed(uid);
  if (!s) return client_->isConnected() ? kStatusUnknownOutput : kStatusNotConnected;
  if (!s->hasHardwareVolume) return kStatusNoOwnVolume;
  return client_->setSinkVolume(s->index, PulseSinkVolume{volume.level, volume.muted});
}

CarrierStatus PulseAudioCarrier::watchOutputs(platform::OutputsChanged defaultChanged,
                                              platform::OutputsChanged listChanged) {
  handlerSubscriptions_.push_back(defaultOutputHandlers_.add(std::move(defaultChanged)));
  handlerSubscriptions_.push_back(listHandlers_.add(std::move(listChanged)));
  return kCarrierSuccess;
}

void PulseAudioCarrier::render(void* context, const float* input, float* output, std::size_t frames,
                               std::uint32_t channels) noexcept {
  static_cast<platform::BridgeRender*>(context)->renderFrames(input, output, frames, channels);
}

void PulseAudioCarrier::routeStreams(const Bridge& bridge) {
  client_->routeStreams(StreamRouting{bridge.tapSink, bridge.targetSink, keepsCallsDirect_});
}

void PulseAudioCarrier::releaseStreams(const Bridge& bridge) {
  client_->routeStreams(std::nullopt);
  const auto sinks = client_->sinks();
  const std::string home = homeSink(sinks, client_->defaultSinkName(), bridge.targetSink);
  std::optional<std::uint32_t> tapSink;
  for (const PulseSink& s : sinks) {
    if (s.name == bridge.tapSink) tapSink = s.index;
  }
  if (!tapSink || home.empty()) return;
  for (const PulseSinkInput& input : client_->sinkInputs()) {
    if (input.sink == *tapSink) (void)client_->moveSinkInput(input.index, home);
  }
}

CarrierStatus PulseAudioCarrier::unloadTap(const Bridge& bridge) {
  return sinkNamed(bridge.tapSink) ? client_->unloadModule(bridge.module) : kCarrierSuccess;
}

platform::BridgeStart PulseAudioCarrier::startBridge(const platform::BridgeTarget& target,
                                                     const platform::BridgeOptions& options,
                                                     std::shared_ptr<platform::BridgeRender> render) {
  std::lock_guard lock(mutex_);
  log("Bridge to \"" + target.name + "\" sink=" + target.uid);
  if (bridge_ || !render) return platform::BridgeStart::failed("Start error (" + formatStatus(kStatusBusy) + ")");
  keepsCallsDirect_ = options.keepsCallsDirect;

  Bridge bridge;
  bridge.tapSink = kTapSinkPrefix + makeUUIDString();
  bridge.targetSink = target.uid;
  bridge.render = std::move(render);
  const auto module = client_->loadModule(kNullSinkModule, nullSinkArguments(bridge.tapSink));
  const CarrierStatus tapStatus = module ? kCarrierSuccess : client_->isConnected() ? kStatusRefused : kStatusNotConnected;
  log("Load tap sink -> " + formatStatus(tapStatus) + " sink=" + bridge.tapSink +
      (module ? " module=" + std::to_string(*module) : ""));
  // A server that is reached and does not let us load the tap refuses this program the
  // recording of the desktop's sound.
  if (tapStatus == kStatusRefused) return platform::BridgeStart::needsPermission();
  if (tapStatus != kCarrierSuccess) return platform::BridgeStart::failed("Tap error (" + formatStatus(tapStatus) + ")");
  bridge.module = *module;
  if (!watcher_) watcher_ = std::make_unique<TapWatcher>(watcherCommand_, soundServer_);

  // The tap runs on the system clock; a device's sink on its own (the playback follows it, and
  // any other sink that is not on the tap's clock).
  const std::optional<PulseSink> targetSink = sinkNamed(target.uid);
  const CarrierStatus status =
      !targetSink ? kStatusUnknownOutput
                  : client_->startMonitorPlayback(bridge.tapSink, target.uid, targetSink->isHardware,
                                                  &PulseAudioCarrier::render, bridge.render.get());
  log("Start monitor playback -> " + formatStatus(status) + " from=" + bridge.tapSink + ".monitor to=" + target.uid);
  if (status != kCarrierSuccess) {
    (void)unloadTap(bridge);
    return platform::BridgeStart::failed("Start error (" + formatStatus(status) + ")");
  }
  routeStreams(bridge);
  bridge_ = std::move(bridge);
  running_.store(true);
  return platform::BridgeStart::started();
}

void PulseAudioCarrier::stopBridge() {
  std::lock_guard lock(mutex_);
  if (!bridge_) return;
  running_.store(false);
  // The streams go back to where they are heard without the bridge while our stream still
  // plays there: a sink left without streams renders far ahead, and a stream arriving at it
  // then would be heard only a second or more later. Our streams stop right after; the render
  // no longer runs once that returns.
  releaseStreams(*bridge_);
  client_->stopMonitorPlayback();
  const CarrierStatus status = unloadTap(*bridge_);
  log("Unload tap sink -> " + formatStatus(status) + " sink=" + bridge_->tapSink);
  bridge_.reset();
}

CarrierStatus PulseAudioCarrier::setCallsDirect(bool keepsCallsDirect) {
  std::lock_guard lock(mutex_);
  keepsCallsDirect_ = keepsCallsDirect;
  if (!bridge_) return kCarrierSuccess;
  routeStreams(*bridge_);
  log(std::string("Calls ") + (keepsCallsDirect ? "stay direct" : "go through the bridge"));
  return kCarrierSuccess;
}

platform::BridgeHealth PulseAudioCarrier::bridgeHealth() const { return {running_.load(), client_->isConnected()}; }

platform::BridgeStatistics PulseAudioCarrier::bridgeStatistics() const {
  const MonitorPlaybackStats stats = client_->monitorPlaybackStats();
  platform::BridgeStatistics statistics;
  statistics.underruns = stats.underruns;
  statistics.overflows = stats.recordOverflows;
  statistics.drops = stats.flushes + stats.trims;
  statistics.idlePeriods = stats.idlePeriods;
  statistics.idle = stats.idle;
  statistics.rate = stats.rate;
  statistics.meanFillSeconds = stats.meanFillSeconds;
  statistics.targetFillSeconds = stats.targetFillSeconds;
  statistics.realtime = grantOf(client_->threadRealtimeGrant());
  return statistics;
}

}  // namespace quorrel::linux_backend
