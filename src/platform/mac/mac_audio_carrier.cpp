#include "platform/mac/mac_audio_carrier.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/uuid.h"

namespace quorrel::mac {

namespace {

using platform::AudioObjectID;
using platform::CarrierStatus;
using platform::kAudioSuccess;
using platform::kNoAudioObject;

// The hardware layer's status for an object it does not know; answers a uid no device has.
constexpr CarrierStatus kUnknownOutput = static_cast<CarrierStatus>(platform::fourCharCode("!obj"));

constexpr std::uint32_t kMainElement = 0;
constexpr std::uint32_t kFirstChannelElement = 1;

std::string objectList(const std::vector<AudioObjectID>& objects) {
  std::string text = "[";
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(objects[i]);
  }
  return text + "]";
}

bool hasSettableVolume(platform::AudioHardware& audio, AudioObjectID device, std::uint32_t element) {
  if (!audio.hasOutputVolume(device, element)) return false;
  bool settable = false;
  return audio.isOutputVolumeSettable(device, element, settable) == kAudioSuccess && settable;
}

// A settable output volume on element 0 or, failing that, element 1.
bool hasNativeVolume(platform::AudioHardware& audio, AudioObjectID device) {
  return hasSettableVolume(audio, device, kMainElement) || hasSettableVolume(audio, device, kFirstChannelElement);
}

platform::OutputConnection connectionOf(std::uint32_t transport) {
  using platform::OutputConnection;
  switch (transport) {
    case platform::kTransportBuiltIn: return OutputConnection::builtIn;
    case platform::kTransportUSB: return OutputConnection::usb;
    case platform::kTransportDisplayPort: return OutputConnection::displayPort;
    case platform::kTransportHDMI: return OutputConnection::hdmi;
    case platform::kTransportThunderbolt: return OutputConnection::thunderbolt;
    case platform::kTransportVirtual: return OutputConnection::virtualDevice;
    default: return OutputConnection::unknown;
  }
}

platform::TapDescription tapDescription(std::vector<AudioObjectID> exclusion, const std::string& bundleIdentifier) {
  platform::TapDescription description;
  description.processes = std::move(exclusion);
  description.isExclusive = true;
  description.isStereoMix = true;
  description.name = kTapName;
  description.isPrivate = true;
  description.muteBehavior = platform::TapMuteBehavior::mutedWhenTapped;
  description.bundleIDs = {bundleIdentifier};
  description.uuid = makeUUIDString();
  return description;
}

platform::AggregateDeviceDescription aggregateDescription(const std::string& targetUID, const std::string& tapUUID) {
  platform::AggregateDeviceDescription description;
  description.name = kAggregateDeviceName;
  description.uid = kAggregateUIDPrefix + makeUUIDString();
  description.mainSubDeviceUID = targetUID;
  description.clockDeviceUID = targetUID;
  description.isPrivate = true;
  description.isStacked = false;
  description.tapAutoStart = true;
  description.subDeviceUIDs = {targetUID};
  description.taps = {platform::AggregateTapEntry{tapUUID, true}};
  return description;
}

// Writes silence into every buffer of the list.
void silence(platform::AudioBufferList& output) noexcept {
  for (std::uint32_t i = 0; i < output.mNumberBuffers; ++i) {
    platform::AudioBuffer& buffer = output.mBuffers[i];
    if (buffer.mData) std::fill_n(static_cast<float*>(buffer.mData), buffer.mDataByteSize / sizeof(float), 0.0f);
  }
}

// Hands an I/O cycle to a routine that takes interleaved frames only: one buffer on each side
// with the same channel count, or no input (an idle cycle). Any other layout is silence.
void renderInterleaved(platform::BridgeRender& render, const platform::AudioBufferList& input,
                       platform::AudioBufferList& output) noexcept {
  if (output.mNumberBuffers != 1 || !output.mBuffers[0].mData || output.mBuffers[0].mNumberChannels == 0) {
    return silence(output);
  }
  platform::AudioBuffer& out = output.mBuffers[0];
  const std::uint32_t channels = out.mNumberChannels;
  const std::size_t frames = out.mDataByteSize / sizeof(float) / channels;
  if (input.mNumberBuffers == 0) {
    return render.renderFrames(nullptr, static_cast<float*>(out.mData), frames, channels);
  }
  const platform::AudioBuffer& in = input.mBuffers[0];
  if (input.mNumberBuffers != 1 || !in.mData || in.mNumberChannels != channels ||
      in.mDataByteSize / sizeof(float) / channels < frames) {
    return silence(output);
  }
  render.renderFrames(static_cast<const float*>(in.mData), static_cast<float*>(out.mData), frames, channels);
}

}  // namespace

platform::CarrierNames MacAudioCarrier::names() const {
  return {"Core Audio", audio_.bridgeStepNames().renderCallback};
}

void MacAudioCarrier::log(const std::string& line) const {
  if (log_) log_(line);
}

CarrierStatus MacAudioCarrier::outputs(platform::AudioOutputList& list) {
  std::vector<AudioObjectID> ids;
  if (const auto status = audio_.deviceIDs(ids); status != kAudioSuccess) return status;

  // A failed read leaves 0, which matches no device.
  AudioObjectID defaultID = kNoAudioObject;
  (void)audio_.defaultOutputDevice(defaultID);

  platform::AudioOutputList found;
  for (AudioObjectID id : ids) {
    std::uint32_t streams = 0;
    (void)audio_.outputStreamCount(id, streams);
    if (streams == 0) continue;

    std::optional<std::string> uid;
    if (audio_.deviceUID(id, uid) != kAudioSuccess || !uid) continue;
    if (uid->rfind(kOwnDeviceUIDPrefix, 0) == 0) continue;

    platform::AudioOutput output;
    output.uid = *uid;
    std::optional<std::string> name;
    if (audio_.deviceName(id, name) == kAudioSuccess) output.name = std::move(name);
    output.hasOwnVolume = hasNativeVolume(audio_, id);
    std::uint32_t transport = 0;
    (void)audio_.transportType(id, transport);
    output.connection = connectionOf(transport);
    if (id == defaultID) found.defaultUID = output.uid;
    found.outputs.push_back(std::move(output));
  }
  list = std::move(found);
  return kAudioSuccess;
}

std::optional<AudioObjectID> MacAudioCarrier::deviceWithUID(const std::string& uid) {
  std::vector<AudioObjectID> ids;
  if (audio_.deviceIDs(ids) != kAudioSuccess) return std::nullopt;
  for (AudioObjectID id : ids) {
    std::optional<std::string> deviceUID;
    if (audio_.deviceUID(id, deviceUID) == kAudioSuccess && deviceUID == uid) return id;
  }
  return std::nullopt;
}

CarrierStatus MacAudioCarrier::setDefaultOutput(const std::string& uid) {
  const std::optional<AudioObjectID> device = deviceWithUID(uid);
  if (!device) {
    log("selectOutputDevice(" + uid + ") -> err=" + formatStatus(kUnknownOutput));
    return kUnknownOutput;
  }
  const auto status = audio_.setDefaultOutputDevice(*device);
  log("selectOutputDevice(" + std::to_string(*device) + ") -> err=" + formatStatus(status));
  return status;
}

CarrierStatus MacAudioCarrier::ownVolume(const std::string& uid, platform::OwnVolume& volume) {
  const std::optional<AudioObjectID> device = deviceWithUID(uid);
  return device ? audio_.ownVolume(*device, volume) : kUnknownOutput;
}

CarrierStatus MacAudioCarrier::setOwnVolume(const std::string& uid, const platform::OwnVolume& volume) {
  const std::optional<AudioObjectID> device = deviceWithUID(uid);
  return device ? audio_.setOwnVolume(*device, volume) : kUnknownOutput;
}

CarrierStatus MacAudioCarrier::watchOutputs(platform::OutputsChanged defaultChanged,
                                            platform::OutputsChanged listChanged) {
  const auto status = audio_.addDefaultOutputListener(std::move(defaultChanged));
  if (status != kAudioSuccess) return status;
  return audio_.addDeviceListListener(std::move(listChanged));
}

std::optional<AudioObjectID> MacAudioCarrier::ownProcessObject() {
  AudioObjectID object = kNoAudioObject;
  const auto status = audio_.processObject(audio_.currentProcessID(), object);
  if (status != kAudioSuccess || object == kNoAudioObject) return std::nullopt;
  return object;
}

platform::BridgeStart MacAudioCarrier::startBridge(const platform::BridgeTarget& target,
                                                   const platform::BridgeOptions& options,
                                                   std::shared_ptr<platform::BridgeRender> render) {
  std::vector<AudioObjectID> exclusion;
  if (auto own = ownProcessObject()) exclusion.push_back(*own);
  log("buildTap for \"" + target.name + "\" uid=" + target.uid + " myProcObj=" + objectList(exclusion));

  const platform::BridgeStepNames steps = audio_.bridgeStepNames();
  platform::TapDescription description = tapDescription(exclusion, options.bundleIdentifier);
  description.keepsCallsDirect = options.keepsCallsDirect;
  AudioObjectID tap = kNoAudioObject;
  const auto tapStatus = audio_.createProcessTap(description, tap);
  log(steps.createTap + " -> err=" + formatStatus(tapStatus) + " tapID=" + std::to_string(tap) +
      " uuid=" + description.uuid);
  // Every failure here means the system audio recording permission is missing; nothing exists.
  if (tapStatus != kAudioSuccess || tap == kNoAudioObject) return platform::BridgeStart::needsPermission();
  tapID_ = tap;
  tapDescription_ = description;

  AudioObjectID aggregate = kNoAudioObject;
  const auto aggregateStatus = audio_.createAggregateDevice(aggregateDescription(target.uid, description.uuid), aggregate);
  log(steps.createAggregate + " -> err=" + formatStatus(aggregateStatus) + " aggID=" + std::to_string(aggregate));
  if (aggregateStatus != kAudioSuccess || aggregate == kNoAudioObject) {
    stopBridge();
    return platform::BridgeStart::failed("Aggregate error (" + formatStatus(aggregateStatus) + ")");
  }
  aggregateDeviceID_ = aggregate;

  // A routine that takes the buffer lists gets them unchanged; any other gets interleaved frames.
  auto* lists = dynamic_cast<platform::BufferListRender*>(render.get());
  std::optional<platform::IOProcID> procID;
  const auto procStatus = audio_.createIOProc(
      aggregate,
      [render = std::move(render), lists](const platform::AudioBufferList& in, platform::AudioBufferList& out) {
        if (lists) {
          lists->renderBufferLists(in, out);
        } else {
          renderInterleaved(*render, in, out);
        }
      },
      procID);
  log(steps.createIOProc + " -> err=" + formatStatus(procStatus));
  if (procStatus != kAudioSuccess || !procID) {
    stopBridge();
    return platform::BridgeStart::failed(steps.renderCallback + " error (" + formatStatus(procStatus) + ")");
  }
  ioProcID_ = procID;

  const auto startStatus = audio_.startDevice(aggregate, *procID);
  log(steps.startDevice + " -> err=" + formatStatus(startStatus));
  if (startStatus != kAudioSuccess) {
    stopBridge();
    return platform::BridgeStart::failed("Start error (" + formatStatus(startStatus) + ")");
  }

  // The process object may only exist once this process has touched audio; exclude it late.
  if (exclusion.empty()) {
    if (auto own = ownProcessObject()) {
      description.processes = {*own};
      tapDescription_ = description;
      const auto status = audio_.setTapDescription(tapID_, description);
      log("Updated tap exclusion with own ProcessObjectID=" + std::to_string(*own) + " -> err=" + formatStatus(status));
    }
  }
  running_.store(true);
  return platform::BridgeStart::started();
}

CarrierStatus MacAudioCarrier::setCallsDirect(bool keepsCallsDirect) {
  tapDescription_.keepsCallsDirect = keepsCallsDirect;
  if (tapID_ == kNoAudioObject) return kAudioSuccess;
  const auto status = audio_.setTapDescription(tapID_, tapDescription_);
  log(std::string("Calls ") + (keepsCallsDirect ? "stay direct" : "go through the bridge") +
      " -> err=" + formatStatus(status));
  return status;
}

void MacAudioCarrier::stopBridge() {
  running_.store(false);
  // The procedure stops before the device that feeds it goes, and the tap it reads goes last.
  if (ioProcID_ && aggregateDeviceID_ != kNoAudioObject) {
    (void)audio_.stopDevice(aggregateDeviceID_, *ioProcID_);
    (void)audio_.destroyIOProc(aggregateDeviceID_, *ioProcID_);
  }
  ioProcID_.reset();
  if (aggregateDeviceID_ != kNoAudioObject) {
    (void)audio_.destroyAggregateDevice(aggregateDeviceID_);
    aggregateDeviceID_ = kNoAudioObject;
  }
  if (tapID_ != kNoAudioObject) {
    (void)audio_.destroyProcessTap(tapID_);
    tapID_ = kNoAudioObject;
  }
}

platform::BridgeHealth MacAudioCarrier::bridgeHealth() const {
  return {running_.load(), true};
}

}  // namespace quorrel::mac
