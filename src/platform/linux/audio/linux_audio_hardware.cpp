#include "platform/linux/audio/linux_audio_hardware.h"

#include <pulse/def.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "base/text.h"
#include "platform/linux/audio/pipewire_remote.h"
#include "platform/linux/audio/tap_names.h"
#include "platform/linux/audio/tap_sweep.h"

namespace quorrel::linux_backend {

using platform::AudioObjectID;
using platform::AudioStatus;
using platform::kAudioSuccess;
using platform::kNoAudioObject;

namespace {

// Status codes of this backend (the hardware layer's own where one fits).
constexpr AudioStatus kStatusNotConnected = -1;
constexpr AudioStatus kStatusUnknownObject = 0x21776F3F;  // '!wo?': no such object
constexpr AudioStatus kStatusIllegalOperation = 0x6E6F7065;  // 'nope'
constexpr AudioStatus kStatusBadDescription = 0x21646174;  // '!dat'

// Identifier spaces: sinks are their index + 1; this process's client object and the bridge
// objects lie far above any sink index.
constexpr AudioObjectID kProcessObjectBase = 0x30000000;
constexpr AudioObjectID kBridgeObjectBase = 0x40000000;

constexpr const char* kNullSinkModule = "module-null-sink";

AudioObjectID deviceIdFor(std::uint32_t sinkIndex) { return sinkIndex + 1; }

// Whether `text` contains the lower-case `part`, in any case.
bool contains(const std::string& text, const char* part) { return containsText(asciiLowercased(text), part); }

std::uint32_t transportOf(const PulseSink& sink) {
  if (!sink.isHardware) return platform::kTransportVirtual;
  if (sink.bus == "thunderbolt") return platform::kTransportThunderbolt;
  if (contains(sink.activePortName, "displayport")) return platform::kTransportDisplayPort;
  if (sink.activePortType == PA_DEVICE_PORT_TYPE_HDMI || contains(sink.activePortName, "hdmi")) {
    return platform::kTransportHDMI;
  }
  if (sink.bus == "usb") return platform::kTransportUSB;
  return platform::kTransportBuiltIn;
}

// The tap's identity goes into a module argument; only the characters of an UUID may.
bool isUuidText(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isxdigit(c) || c == '-';
  });
}

// Module arguments of a tap's null sink. The description is written between single quotes
// inside the double-quoted property list, so a quote in it would end the list.
// The owner property marks the sink as a tap of this process, so that a later run can tell a
// tap left behind by a killed one from anybody else's sink.
std::string nullSinkArguments(const std::string& sinkName, std::string description) {
  std::erase_if(description, [](char c) { return c == '\'' || c == '"' || c == '\\'; });
  return "sink_name=" + sinkName + " rate=" + std::to_string(PulseClient::kRate) +
         " channels=" + std::to_string(PulseClient::kChannels) + " format=float32le" +
         " sink_properties=\"device.description='" + description + "' " + kTapOwnerProperty + "=" +
         std::to_string(getpid()) + "\"";
}

// A tap of ours whose process is gone.
bool isLeftoverTap(const PulseSink& sink) {
  const long pid = tapOwner(sink);
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

LinuxAudioHardware::LinuxAudioHardware(Dispatcher& dispatcher, const DesktopOptions& options)
    : watcherCommand_(options.tapWatcherCommand),
      soundServer_(options.soundServer),
      defaultOutputListeners_(dispatcher.main()),
      deviceListListeners_(dispatcher.main()) {
  PulseClient::Events events;
  events.sinksChanged = [this] { deviceListListeners_.post(); };
  events.defaultSinkChanged = [this] { defaultOutputListeners_.post(); };
  // A server that went away empties the catalogue; one that came back fills it again.
  events.connectionChanged = [this](bool connected) {
    if (connected) ++connections_;
    deviceListListeners_.post();
    defaultOutputListeners_.post();
  };
  client_ = std::make_unique<PulseClient>(options.soundServer, std::move(events),
                                         bridgePipewireRemote(options.pipewireRemote, options.soundServer));
}

LinuxAudioHardware::~LinuxAudioHardware() {
  // The client's thread goes first: its events post into the listener lists.
  client_.reset();
}

std::optional<PulseSink> LinuxAudioHardware::sink(AudioObjectID device) {
  for (PulseSink& s : client_->sinks()) {
    if (deviceIdFor(s.index) == device) return std::move(s);
  }
  return std::nullopt;
}

void LinuxAudioHardware::removeLeftoverTaps() {
  std::lock_guard lock(mutex_);
  const std::uint64_t connection = connections_.load();
  if (connection == sweptConnection_) return;
  sweptConnection_ = connection;
  removeTaps(*client_, isLeftoverTap);
}

AudioStatus LinuxAudioHardware::deviceIDs(std::vector<AudioObjectID>& devices) {
  if (!client_->isConnected()) return kStatusNotConnected;
  removeLeftoverTaps();
  std::vector<AudioObjectID> ids;
  for (const PulseSink& s : client_->sinks()) ids.push_back(deviceIdFor(s.index));
  devices = std::move(ids);
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::defaultOutputDevice(AudioObjectID& device) {
  const auto name = client_->defaultSinkName();
  if (!name) return kStatusNotConnected;
  for (const PulseSink& s : client_->sinks()) {
    if (s.name == *name) {
      device = deviceIdFor(s.index);
      return kAudioSuccess;
    }
  }
  return kStatusUnknownObject;
}

AudioStatus LinuxAudioHardware::outputStreamCount(AudioObjectID device, std::uint32_t& count) {
  if (!sink(device)) return kStatusUnknownObject;
  count = 1;  // Every sink plays.
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::deviceUID(AudioObjectID device, std::optional<std::string>& uid) {
  const auto s = sink(device);
  if (!s) return kStatusUnknownObject;
  uid = s->name;
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::deviceName(AudioObjectID device, std::optional<std::string>& name) {
  const auto s = sink(device);
  if (!s) return kStatusUnknownObject;
  name = s->description.empty() ? std::nullopt : std::optional<std::string>(s->description);
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::transportType(AudioObjectID device, std::uint32_t& transport) {
  const auto s = sink(device);
  if (!s) return kStatusUnknownObject;
  transport = transportOf(*s);
  return kAudioSuccess;
}

bool LinuxAudioHardware::hasOutputVolume(AudioObjectID device, std::uint32_t) {
  const auto s = sink(device);
  return s && s->hasHardwareVolume;
}

AudioStatus LinuxAudioHardware::isOutputVolumeSettable(AudioObjectID device, std::uint32_t element, bool& settable) {
  if (!hasOutputVolume(device, element)) return kStatusUnknownObject;
  settable = true;
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::setDefaultOutputDevice(AudioObjectID device) {
  const auto s = sink(device);
  if (!s) return kStatusUnknownObject;
  return client_->setDefaultSink(s->name);
}

AudioStatus LinuxAudioHardware::ownVolume(AudioObjectID device, platform::OwnVolume& volume) {
  const auto s = sink(device);
  if (!s || !s->hasHardwareVolume) return kStatusUnknownObject;
  const std::optional<PulseSinkVolume> read = client_->sinkVolume(s->index);
  if (!read) return kStatusNotConnected;
  volume = platform::OwnVolume{read->level, read->muted};
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::setOwnVolume(AudioObjectID device, const platform::OwnVolume& volume) {
  const auto s = sink(device);
  if (!s || !s->hasHardwareVolume) return kStatusUnknownObject;
  return client_->setSinkVolume(s->index, PulseSinkVolume{volume.level, volume.muted});
}

std::int32_t LinuxAudioHardware::currentProcessID() { return static_cast<std::int32_t>(getpid()); }

AudioStatus LinuxAudioHardware::processObject(std::int32_t processID, AudioObjectID& object) {
  if (!client_->isConnected()) return kStatusNotConnected;
  // Only this process is known to the server as a client of ours; others have no object here.
  const auto own = processID == currentProcessID() ? client_->ownClientIndex() : std::nullopt;
  object = own ? kProcessObjectBase + *own : kNoAudioObject;
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::addDefaultOutputListener(platform::AudioListener listener) {
  listenerSubscriptions_.push_back(defaultOutputListeners_.add(std::move(listener)));
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::addDeviceListListener(platform::AudioListener listener) {
  listenerSubscriptions_.push_back(deviceListListeners_.add(std::move(listener)));
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::createProcessTap(const platform::TapDescription& description, AudioObjectID& tap) {
  if (!isUuidText(description.uuid)) return kStatusBadDescription;
  std::lock_guard lock(mutex_);
  Tap created;
  created.uuid = description.uuid;
  created.keepsCallsDirect = description.keepsCallsDirect;
  created.sinkName = kTapSinkPrefix + description.uuid;
  const auto module = client_->loadModule(kNullSinkModule, nullSinkArguments(created.sinkName, description.name));
  if (!module) return client_->isConnected() ? kStatusIllegalOperation : kStatusNotConnected;
  created.module = *module;
  if (!watcher_) watcher_ = std::make_unique<TapWatcher>(watcherCommand_, soundServer_);
  created.returnSink = client_->defaultSinkName().value_or("");
  tap = kBridgeObjectBase + nextObject_++;
  taps_.emplace(tap, std::move(created));
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::setTapDescription(AudioObjectID tap, const platform::TapDescription& description) {
  // The only process a tap leaves out is this one, whose streams are never moved anyway; what
  // changes is whether calls stay direct.
  std::lock_guard lock(mutex_);
  auto it = taps_.find(tap);
  if (it == taps_.end()) return kStatusUnknownObject;
  it->second.keepsCallsDirect = description.keepsCallsDirect;
  for (const auto& [id, aggregate] : aggregates_) {
    if (aggregate.tap == tap) routeStreamsFor(aggregate, it->second);
  }
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::createAggregateDevice(const platform::AggregateDeviceDescription& description,
                                                      AudioObjectID& device) {
  std::lock_guard lock(mutex_);
  if (description.taps.size() != 1) return kStatusBadDescription;
  auto tap = std::find_if(taps_.begin(), taps_.end(),
                          [&](const auto& entry) { return entry.second.uuid == description.taps.front().uid; });
  if (tap == taps_.end()) return kStatusUnknownObject;
  const auto sinks = client_->sinks();
  if (std::none_of(sinks.begin(), sinks.end(),
                   [&](const PulseSink& s) { return s.name == description.mainSubDeviceUID; })) {
    return kStatusUnknownObject;
  }
  Aggregate aggregate;
  aggregate.tap = tap->first;
  aggregate.targetSink = description.mainSubDeviceUID;
  tap->second.returnSink = description.mainSubDeviceUID;
  device = kBridgeObjectBase + nextObject_++;
  aggregates_.emplace(device, std::move(aggregate));
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::createIOProc(AudioObjectID device, platform::IOBlock block,
                                             std::optional<platform::IOProcID>& procID) {
  std::lock_guard lock(mutex_);
  auto it = aggregates_.find(device);
  if (it == aggregates_.end() || !block) return kStatusUnknownObject;
  if (it->second.proc) return kStatusIllegalOperation;  // One procedure per stream.
  it->second.proc = std::make_unique<IOProc>(IOProc{++nextProc_, std::move(block)});
  procID = it->second.proc->id;
  return kAudioSuccess;
}

void LinuxAudioHardware::render(void* context, const float* input, float* output, std::size_t frames,
                                std::uint32_t channels) noexcept {
  const auto bytes = static_cast<std::uint32_t>(frames * channels * sizeof(float));
  platform::AudioBuffer in{channels, bytes, const_cast<float*>(input)};
  platform::AudioBuffer out{channels, bytes, output};
  // An idle playback's heartbeat has no input at all.
  const platform::AudioBufferList inList{input ? 1u : 0u, &in};
  platform::AudioBufferList outList{1, &out};
  static_cast<IOProc*>(context)->block(inList, outList);
}

void LinuxAudioHardware::routeStreamsFor(const Aggregate& aggregate, const Tap& tap) {
  if (aggregate.running) client_->routeStreams(StreamRouting{tap.sinkName, aggregate.targetSink, tap.keepsCallsDirect});
}

void LinuxAudioHardware::releaseStreams(const Tap& tap) {
  client_->routeStreams(std::nullopt);
  const auto sinks = client_->sinks();
  const std::string home = homeSink(sinks, client_->defaultSinkName(), tap.returnSink);
  std::optional<std::uint32_t> tapSink;
  for (const PulseSink& s : sinks) {
    if (s.name == tap.sinkName) tapSink = s.index;
  }
  if (!tapSink || home.empty()) return;
  for (const PulseSinkInput& input : client_->sinkInputs()) {
    if (input.sink == *tapSink) (void)client_->moveSinkInput(input.index, home);
  }
}

AudioStatus LinuxAudioHardware::startDevice(AudioObjectID device, platform::IOProcID procID) {
  std::lock_guard lock(mutex_);
  auto it = aggregates_.find(device);
  if (it == aggregates_.end() || !it->second.proc || it->second.proc->id != procID) return kStatusUnknownObject;
  Aggregate& aggregate = it->second;
  const Tap& tap = taps_.at(aggregate.tap);
  const auto sinks = client_->sinks();
  // The tap runs on the system clock; a device's sink on its own (the playback follows it, and
  // any other sink that is not on the tap's clock).
  const auto target = std::find_if(sinks.begin(), sinks.end(), [&](const PulseSink& s) { return s.name == aggregate.targetSink; });
  const bool sinkIsDevice = target != sinks.end() && target->isHardware;
  const AudioStatus status = client_->startMonitorPlayback(tap.sinkName, aggregate.targetSink, sinkIsDevice,
                                                           &LinuxAudioHardware::render, aggregate.proc.get());
  if (status != kAudioSuccess) return status;
  aggregate.running = true;
  routeStreamsFor(aggregate, tap);
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::stopDevice(AudioObjectID device, platform::IOProcID procID) {
  std::lock_guard lock(mutex_);
  auto it = aggregates_.find(device);
  if (it == aggregates_.end() || !it->second.proc || it->second.proc->id != procID) return kStatusUnknownObject;
  if (!it->second.running) return kAudioSuccess;
  // The streams go back to where they are heard without the bridge while our stream still
  // plays there: a sink left without streams renders far ahead, and a stream arriving at it
  // then would be heard only a second or more later. Our stream stops right after; the
  // procedure no longer runs once this returns.
  if (auto tap = taps_.find(it->second.tap); tap != taps_.end()) releaseStreams(tap->second);
  client_->stopMonitorPlayback();
  it->second.running = false;
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::destroyIOProc(AudioObjectID device, platform::IOProcID procID) {
  std::lock_guard lock(mutex_);
  auto it = aggregates_.find(device);
  if (it == aggregates_.end() || !it->second.proc || it->second.proc->id != procID) return kStatusUnknownObject;
  if (it->second.running) {
    client_->stopMonitorPlayback();
    it->second.running = false;
  }
  it->second.proc.reset();
  return kAudioSuccess;
}

AudioStatus LinuxAudioHardware::destroyAggregateDevice(AudioObjectID device) {
  std::lock_guard lock(mutex_);
  auto it = aggregates_.find(device);
  if (it == aggregates_.end()) return kStatusUnknownObject;
  if (it->second.running) client_->stopMonitorPlayback();
  aggregates_.erase(it);
  return kAudioSuccess;
}

// The tap is a null sink of ours, the bridge its monitor played to the output through the render
// routine.
platform::BridgeStepNames LinuxAudioHardware::bridgeStepNames() const {
  return {"LoadTapSink", "PairTapWithOutput", "SetRenderRoutine", "StartMonitorPlayback", "Render routine"};
}

AudioStatus LinuxAudioHardware::destroyProcessTap(AudioObjectID tap) {
  std::lock_guard lock(mutex_);
  auto it = taps_.find(tap);
  if (it == taps_.end()) return kStatusUnknownObject;
  releaseStreams(it->second);
  // A server that went away took the null sink with it, and a restarted one numbers its
  // modules anew: the module is unloaded only while our sink is still there.
  const auto sinks = client_->sinks();
  const bool present = std::any_of(sinks.begin(), sinks.end(),
                                   [&](const PulseSink& s) { return s.name == it->second.sinkName; });
  const AudioStatus status = present ? client_->unloadModule(it->second.module) : kAudioSuccess;
  taps_.erase(it);
  return status;
}

}  // namespace quorrel::linux_backend
