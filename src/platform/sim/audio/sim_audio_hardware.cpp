#include "platform/sim/audio/sim_audio_hardware.h"

#include <algorithm>
#include <utility>
#include <condition_variable>
#include <map>
#include <mutex>

namespace quorrel::sim {

using platform::AudioObjectID;
using platform::AudioStatus;
using platform::kAudioSuccess;

namespace {

constexpr std::int32_t kSimProcessID = 4242;
constexpr AudioObjectID kFirstObjectID = 40;
constexpr std::uint32_t kTransportAggregate = platform::fourCharCode("grup");

SimAudioDeviceEntry device(std::string uid, std::string name, std::uint32_t transport) {
  SimAudioDeviceEntry entry;
  entry.uid = std::move(uid);
  entry.name = std::move(name);
  entry.transport = transport;
  return entry;
}

}  // namespace

SimAudioDeviceEntry SimAudioDeviceEntry::builtInSpeakers() {
  auto entry = device("BuiltInSpeakerDevice", "MacBook Pro Speakers", platform::kTransportBuiltIn);
  entry.hasMainVolume = entry.mainVolumeSettable = true;
  return entry;
}

SimAudioDeviceEntry SimAudioDeviceEntry::blackHole() {
  return device("BlackHole2ch_UID", "BlackHole 2ch", platform::kTransportVirtual);
}

SimAudioDeviceEntry SimAudioDeviceEntry::backgroundMusic() {
  return device("BGMDevice", "Background Music", platform::kTransportVirtual);
}

SimAudioDeviceEntry SimAudioDeviceEntry::inputOnlyMicrophone() {
  auto entry = device("BuiltInMicrophoneDevice", "MacBook Pro Microphone", platform::kTransportBuiltIn);
  entry.outputStreams = 0;
  return entry;
}

SimAudioDeviceEntry SimAudioDeviceEntry::typeCMonitor() {
  return device("AppleUSBAudioEngine:JRY:TYPE C:1", "TYPE C", platform::kTransportUSB);
}

SimAudioDeviceEntry SimAudioDeviceEntry::channelOneVolumeHeadset() {
  auto entry = device("AppleUSBAudioEngine:Headset:1", "USB Headset", platform::kTransportUSB);
  entry.hasChannelOneVolume = entry.channelOneVolumeSettable = true;
  return entry;
}

SimAudioDeviceEntry SimAudioDeviceEntry::displayPortMonitor() {
  return device("DisplayPortAudio:LG:1", "LG UltraFine Display Audio", platform::kTransportDisplayPort);
}

struct SimAudioHardware::Impl : std::enable_shared_from_this<Impl> {
  struct IOProc {
    AudioObjectID device;
    platform::IOBlock block;
    bool running = false;
    std::uint64_t runEpoch = 0;
    std::int64_t frame = 0;
  };

  explicit Impl(Dispatcher& d) : dispatcher(d), ioQueue(d.makeSerialQueue("com.tovarek.quorrel.sim.audio-io")) {}

  Dispatcher& dispatcher;
  std::shared_ptr<Queue> ioQueue;

  mutable std::mutex mutex;
  std::condition_variable teardownReleased;
  std::vector<std::pair<AudioObjectID, SimAudioDeviceEntry>> devices;
  AudioObjectID defaultOutput = platform::kNoAudioObject;
  AudioObjectID nextID = kFirstObjectID;
  AudioStatus deviceListStatus = kAudioSuccess;
  AudioStatus defaultOutputStatus = kAudioSuccess;
  AudioStatus ownVolumeStatus = kAudioSuccess;
  AudioObjectID ownProcessObject = platform::kNoAudioObject;
  AudioObjectID ownProcessObjectOnStart = platform::kNoAudioObject;
  std::vector<platform::AudioListener> defaultListeners;
  std::vector<platform::AudioListener> deviceListListeners;

  std::map<SimAudioStep, AudioStatus> stepStatus;
  bool ioProcNoHandle = false;
  bool teardownHeld = false;
  std::map<AudioObjectID, platform::TapDescription> taps;
  std::vector<AudioObjectID> aggregates;
  std::map<platform::IOProcID, IOProc> ioProcs;
  platform::IOProcID nextProcID = 1;
  std::optional<platform::TapDescription> lastTap;
  std::optional<platform::AggregateDeviceDescription> lastAggregate;
  std::vector<std::string> calls;

  SimIOFormat format;
  SimSignal signal = [](std::int64_t, std::uint32_t) { return 0.0f; };
  bool stalled = false;
  std::vector<std::vector<float>> lastOutput;
  std::int64_t cycles = 0;

  const SimAudioDeviceEntry* find(AudioObjectID id) const {
    for (const auto& [deviceID, entry] : devices) {
      if (deviceID == id) return &entry;
    }
    return nullptr;
  }
  SimAudioDeviceEntry* find(AudioObjectID id) {
    return const_cast<SimAudioDeviceEntry*>(std::as_const(*this).find(id));
  }
  // A device whose volume the system sets: a settable main or first-channel volume.
  SimAudioDeviceEntry* withOwnVolume(AudioObjectID id) {
    SimAudioDeviceEntry* entry = find(id);
    if (!entry) return nullptr;
    const bool settable = (entry->hasMainVolume && entry->mainVolumeSettable) ||
                          (entry->hasChannelOneVolume && entry->channelOneVolumeSettable);
    return settable ? entry : nullptr;
  }

  // Runs `read` on the device's properties under the lock; kSimBadObject for unknown devices.
  template <class Read>
  AudioStatus readDevice(AudioObjectID id, Read read) const {
    std::lock_guard lock(mutex);
    const SimAudioDeviceEntry* entry = find(id);
    if (!entry) return kSimBadObject;
    read(*entry);
    return kAudioSuccess;
  }

  AudioStatus stepResult(SimAudioStep step) const {
    auto it = stepStatus.find(step);
    return it == stepStatus.end() ? kAudioSuccess : it->second;
  }

  // Delivers the listeners on the main queue, as the hardware layer does.
  void notify(const std::vector<platform::AudioListener>& listeners) {
    for (const auto& listener : listeners) dispatcher.main().post(listener);
  }

  void scheduleCycle(platform::IOProcID procID, std::uint64_t epoch) {
    const double period = format.framesPerCycle / format.sampleRate;
    ioQueue->postAfter(Duration(period), [weak = weak_from_this(), procID, epoch] {
      if (auto self = weak.lock()) self->runCycle(procID, epoch);
    });
  }

  // One I/O cycle: fill the input from the signal, call the block, keep the output.
  void runCycle(platform::IOProcID procID, std::uint64_t epoch) {
    std::lock_guard lock(mutex);
    auto it = ioProcs.find(procID);
    if (it == ioProcs.end() || !it->second.running || it->second.runEpoch != epoch) return;
    IOProc& proc = it->second;
    scheduleCycle(procID, epoch);
    if (stalled) return;

    const std::uint32_t frames = format.framesPerCycle;
    std::vector<std::vector<float>> input;
    std::uint32_t channelBase = 0;
    for (std::uint32_t channels : format.inputBuffers) {
      std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
      for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint32_t c = 0; c < channels; ++c) {
          samples[f * channels + c] = signal(proc.frame + f, channelBase + c);
        }
      }
      channelBase += channels;
      input.push_back(std::move(samples));
    }
    std::vector<std::vector<float>> output;
    for (std::uint32_t channels : format.outputBuffers) {
      output.emplace_back(static_cast<std::size_t>(frames) * channels, 0.0f);
    }
    std::vector<platform::AudioBuffer> inBuffers;
    for (std::size_t i = 0; i < input.size(); ++i) {
      inBuffers.push_back({format.inputBuffers[i], static_cast<std::uint32_t>(input[i].size() * sizeof(float)),
                           input[i].data()});
    }
    std::vector<platform::AudioBuffer> outBuffers;
    for (std::size_t i = 0; i < output.size(); ++i) {
      outBuffers.push_back({format.outputBuffers[i], static_cast<std::uint32_t>(output[i].size() * sizeof(float)),
                            output[i].data()});
    }
    const platform::AudioBufferList inList{static_cast<std::uint32_t>(inBuffers.size()), inBuffers.data()};
    platform::AudioBufferList outList{static_cast<std::uint32_t>(outBuffers.size()), outBuffers.data()};
    proc.block(inList, outList);
    proc.frame += frames;
    lastOutput = std::move(output);
    ++cycles;
  }
};

SimAudioHardware::SimAudioHardware(Dispatcher& dispatcher) : impl_(std::make_shared<Impl>(dispatcher)) {}

SimAudioHardware::~SimAudioHardware() {
  // Release a held teardown so that no thread stays blocked in stopDevice.
  holdTeardown(false);
}

AudioStatus SimAudioHardware::deviceIDs(std::vector<AudioObjectID>& devices) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->deviceListStatus != kAudioSuccess) return impl_->deviceListStatus;
  devices.clear();
  for (const auto& entry : impl_->devices) devices.push_back(entry.first);
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::defaultOutputDevice(AudioObjectID& device) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->defaultOutputStatus != kAudioSuccess) return impl_->defaultOutputStatus;
  device = impl_->defaultOutput;
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::outputStreamCount(AudioObjectID device, std::uint32_t& count) {
  return impl_->readDevice(device, [&](const SimAudioDeviceEntry& entry) { count = entry.outputStreams; });
}

AudioStatus SimAudioHardware::deviceUID(AudioObjectID device, std::optional<std::string>& uid) {
  return impl_->readDevice(device, [&](const SimAudioDeviceEntry& entry) { uid = entry.uid; });
}

AudioStatus SimAudioHardware::deviceName(AudioObjectID device, std::optional<std::string>& name) {
  return impl_->readDevice(device, [&](const SimAudioDeviceEntry& entry) { name = entry.name; });
}

AudioStatus SimAudioHardware::transportType(AudioObjectID device, std::uint32_t& transport) {
  return impl_->readDevice(device, [&](const SimAudioDeviceEntry& entry) { transport = entry.transport; });
}

bool SimAudioHardware::hasOutputVolume(AudioObjectID device, std::uint32_t element) {
  std::lock_guard lock(impl_->mutex);
  const auto* entry = impl_->find(device);
  if (!entry) return false;
  return element == 0 ? entry->hasMainVolume : element == 1 && entry->hasChannelOneVolume;
}

AudioStatus SimAudioHardware::isOutputVolumeSettable(AudioObjectID device, std::uint32_t element,
                                                     bool& settable) {
  std::lock_guard lock(impl_->mutex);
  const auto* entry = impl_->find(device);
  if (!entry) return kSimBadObject;
  if (element == 0 && entry->hasMainVolume) {
    settable = entry->mainVolumeSettable;
    return kAudioSuccess;
  }
  if (element == 1 && entry->hasChannelOneVolume) {
    settable = entry->channelOneVolumeSettable;
    return kAudioSuccess;
  }
  return kSimBadObject;
}

AudioStatus SimAudioHardware::setDefaultOutputDevice(AudioObjectID device) {
  {
    std::lock_guard lock(impl_->mutex);
    const auto* entry = impl_->find(device);
    if (!entry || entry->outputStreams == 0) return kSimBadObject;
  }
  setDefaultOutput(device);
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::ownVolume(AudioObjectID device, platform::OwnVolume& volume) {
  std::lock_guard lock(impl_->mutex);
  const SimAudioDeviceEntry* entry = impl_->withOwnVolume(device);
  if (!entry) return kSimBadObject;
  volume = entry->ownVolume;
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::setOwnVolume(AudioObjectID device, const platform::OwnVolume& volume) {
  std::lock_guard lock(impl_->mutex);
  SimAudioDeviceEntry* entry = impl_->withOwnVolume(device);
  if (!entry) return kSimBadObject;
  if (impl_->ownVolumeStatus != kAudioSuccess) return impl_->ownVolumeStatus;
  entry->ownVolume = platform::OwnVolume{std::clamp(volume.level, 0.0, 1.0), volume.muted};
  return kAudioSuccess;
}

std::optional<platform::OwnVolume> SimAudioHardware::ownVolumeOf(AudioObjectID device) const {
  std::lock_guard lock(impl_->mutex);
  const SimAudioDeviceEntry* entry = impl_->find(device);
  if (!entry) return std::nullopt;
  return entry->ownVolume;
}

void SimAudioHardware::setOwnVolumeStatus(AudioStatus status) {
  std::lock_guard lock(impl_->mutex);
  impl_->ownVolumeStatus = status;
}

std::int32_t SimAudioHardware::currentProcessID() { return kSimProcessID; }

AudioStatus SimAudioHardware::processObject(std::int32_t processID, AudioObjectID& object) {
  std::lock_guard lock(impl_->mutex);
  object = processID == kSimProcessID ? impl_->ownProcessObject : platform::kNoAudioObject;
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::addDefaultOutputListener(platform::AudioListener listener) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaultListeners.push_back(std::move(listener));
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::addDeviceListListener(platform::AudioListener listener) {
  std::lock_guard lock(impl_->mutex);
  impl_->deviceListListeners.push_back(std::move(listener));
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::createProcessTap(const platform::TapDescription& description,
                                               AudioObjectID& tap) {
  std::lock_guard lock(impl_->mutex);
  impl_->calls.emplace_back("createProcessTap");
  impl_->lastTap = description;
  if (AudioStatus status = impl_->stepResult(SimAudioStep::createProcessTap)) return status;
  tap = impl_->nextID++;
  impl_->taps.emplace(tap, description);
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::setTapDescription(AudioObjectID tap, const platform::TapDescription& description) {
  std::lock_guard lock(impl_->mutex);
  impl_->calls.emplace_back("setTapDescription");
  if (AudioStatus status = impl_->stepResult(SimAudioStep::setTapDescription)) return status;
  auto it = impl_->taps.find(tap);
  if (it == impl_->taps.end()) return kSimBadObject;
  it->second = description;
  impl_->lastTap = description;
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::createAggregateDevice(const platform::AggregateDeviceDescription& description,
                                                    AudioObjectID& device) {
  std::vector<platform::AudioListener> listeners;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->calls.emplace_back("createAggregateDevice");
    impl_->lastAggregate = description;
    if (AudioStatus status = impl_->stepResult(SimAudioStep::createAggregateDevice)) return status;
    device = impl_->nextID++;
    SimAudioDeviceEntry entry;
    entry.uid = description.uid;
    entry.name = description.name;
    entry.transport = kTransportAggregate;
    impl_->devices.emplace_back(device, entry);
    impl_->aggregates.push_back(device);
    listeners = impl_->deviceListListeners;
  }
  impl_->notify(listeners);
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::createIOProc(AudioObjectID device, platform::IOBlock block,
                                           std::optional<platform::IOProcID>& procID) {
  std::lock_guard lock(impl_->mutex);
  impl_->calls.emplace_back("createIOProc");
  if (AudioStatus status = impl_->stepResult(SimAudioStep::createIOProc)) return status;
  if (std::find(impl_->aggregates.begin(), impl_->aggregates.end(), device) == impl_->aggregates.end()) {
    return kSimBadObject;
  }
  if (impl_->ioProcNoHandle) return kAudioSuccess;
  const platform::IOProcID id = impl_->nextProcID++;
  impl_->ioProcs.emplace(id, Impl::IOProc{device, std::move(block)});
  procID = id;
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::startDevice(AudioObjectID device, platform::IOProcID procID) {
  std::lock_guard lock(impl_->mutex);
  impl_->calls.emplace_back("startDevice");
  if (AudioStatus status = impl_->stepResult(SimAudioStep::startDevice)) return status;
  auto it = impl_->ioProcs.find(procID);
  if (it == impl_->ioProcs.end() || it->second.device != device) return kSimBadObject;
  if (impl_->ownProcessObject == platform::kNoAudioObject) impl_->ownProcessObject = impl_->ownProcessObjectOnStart;
  if (!it->second.running) {
    it->second.running = true;
    it->second.frame = 0;
    impl_->scheduleCycle(procID, ++it->second.runEpoch);
  }
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::stopDevice(AudioObjectID device, platform::IOProcID procID) {
  std::unique_lock lock(impl_->mutex);
  impl_->calls.emplace_back("stopDevice");
  impl_->teardownReleased.wait(lock, [this] { return !impl_->teardownHeld; });
  auto it = impl_->ioProcs.find(procID);
  if (it == impl_->ioProcs.end() || it->second.device != device) return kSimBadObject;
  it->second.running = false;
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::destroyIOProc(AudioObjectID device, platform::IOProcID procID) {
  std::lock_guard lock(impl_->mutex);
  impl_->calls.emplace_back("destroyIOProc");
  auto it = impl_->ioProcs.find(procID);
  if (it == impl_->ioProcs.end() || it->second.device != device) return kSimBadObject;
  impl_->ioProcs.erase(it);
  return kAudioSuccess;
}

AudioStatus SimAudioHardware::destroyAggregateDevice(AudioObjectID device) {
  std::vector<platform::AudioListener> listeners;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->calls.emplace_back("destroyAggregateDevice");
    auto& aggregates = impl_->aggregates;
    auto it = std::find(aggregates.begin(), aggregates.end(), device);
    if (it == aggregates.end()) return kSimBadObject;
    aggregates.erase(it);
    std::erase_if(impl_->devices, [device](const auto& entry) { return entry.first == device; });
    listeners = impl_->deviceListListeners;
  }
  impl_->notify(listeners);
  return kAudioSuccess;
}

platform::BridgeStepNames SimAudioHardware::bridgeStepNames() const {
  return {"AudioHardwareCreateProcessTap", "AudioHardwareCreateAggregateDevice", "AudioDeviceCreateIOProcIDWithBlock",
          "AudioDeviceStart", "IOProc"};
}

AudioStatus SimAudioHardware::destroyProcessTap(AudioObjectID tap) {
  std::lock_guard lock(impl_->mutex);
  impl_->calls.emplace_back("destroyProcessTap");
  return impl_->taps.erase(tap) == 1 ? kAudioSuccess : kSimBadObject;
}

AudioObjectID SimAudioHardware::addDevice(SimAudioDeviceEntry entry) {
  std::vector<platform::AudioListener> listeners;
  AudioObjectID id;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextID++;
    impl_->devices.emplace_back(id, std::move(entry));
    listeners = impl_->deviceListListeners;
  }
  impl_->notify(listeners);
  return id;
}

void SimAudioHardware::removeDevice(AudioObjectID device) {
  std::vector<platform::AudioListener> listeners;
  bool defaultChanged = false;
  {
    std::lock_guard lock(impl_->mutex);
    std::erase_if(impl_->devices, [device](const auto& entry) { return entry.first == device; });
    listeners = impl_->deviceListListeners;
    if (impl_->defaultOutput == device) {
      defaultChanged = true;
      impl_->defaultOutput = platform::kNoAudioObject;
      for (const auto& [id, entry] : impl_->devices) {
        if (entry.outputStreams > 0) {
          impl_->defaultOutput = id;
          break;
        }
      }
    }
  }
  impl_->notify(listeners);
  if (defaultChanged) {
    std::lock_guard lock(impl_->mutex);
    impl_->notify(impl_->defaultListeners);
  }
}

void SimAudioHardware::setDefaultOutput(AudioObjectID device) {
  std::vector<platform::AudioListener> listeners;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->defaultOutput = device;
    listeners = impl_->defaultListeners;
  }
  impl_->notify(listeners);
}

void SimAudioHardware::setDeviceListStatus(AudioStatus status) {
  std::lock_guard lock(impl_->mutex);
  impl_->deviceListStatus = status;
}

void SimAudioHardware::setDefaultOutputStatus(AudioStatus status) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaultOutputStatus = status;
}

void SimAudioHardware::setOwnProcessObject(AudioObjectID object) {
  std::lock_guard lock(impl_->mutex);
  impl_->ownProcessObject = object;
}

void SimAudioHardware::setOwnProcessObjectOnStart(AudioObjectID object) {
  std::lock_guard lock(impl_->mutex);
  impl_->ownProcessObjectOnStart = object;
}

void SimAudioHardware::setStepStatus(SimAudioStep step, AudioStatus status) {
  std::lock_guard lock(impl_->mutex);
  impl_->stepStatus[step] = status;
}

void SimAudioHardware::setIOProcReturnsNoHandle(bool noHandle) {
  std::lock_guard lock(impl_->mutex);
  impl_->ioProcNoHandle = noHandle;
}

void SimAudioHardware::holdTeardown(bool held) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->teardownHeld = held;
  }
  impl_->teardownReleased.notify_all();
}

std::size_t SimAudioHardware::tapCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->taps.size();
}

std::size_t SimAudioHardware::aggregateDeviceCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->aggregates.size();
}

std::size_t SimAudioHardware::ioProcCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->ioProcs.size();
}

std::size_t SimAudioHardware::runningDeviceCount() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->ioProcs.begin(), impl_->ioProcs.end(),
                                                [](const auto& entry) { return entry.second.running; }));
}

std::optional<platform::TapDescription> SimAudioHardware::lastTapDescription() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastTap;
}

std::optional<platform::AggregateDeviceDescription> SimAudioHardware::lastAggregateDescription() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastAggregate;
}

std::vector<std::string> SimAudioHardware::bridgeCalls() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->calls;
}

void SimAudioHardware::clearBridgeCalls() {
  std::lock_guard lock(impl_->mutex);
  impl_->calls.clear();
}

void SimAudioHardware::setIOFormat(SimIOFormat format) {
  std::lock_guard lock(impl_->mutex);
  impl_->format = std::move(format);
}

void SimAudioHardware::setInputSignal(SimSignal signal) {
  std::lock_guard lock(impl_->mutex);
  impl_->signal = std::move(signal);
}

void SimAudioHardware::setIOStalled(bool stalled) {
  std::lock_guard lock(impl_->mutex);
  impl_->stalled = stalled;
}

std::vector<std::vector<float>> SimAudioHardware::lastOutput() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastOutput;
}

std::int64_t SimAudioHardware::ioCycleCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->cycles;
}

}  // namespace quorrel::sim
