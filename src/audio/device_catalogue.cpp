#include "audio/device_catalogue.h"

#include "base/text.h"

namespace quorrel {

namespace {

using platform::AudioObjectID;
using platform::kAudioSuccess;

constexpr std::uint32_t kMainElement = 0;
constexpr std::uint32_t kFirstChannelElement = 1;

bool hasSettableVolume(platform::AudioHardware& audio, AudioObjectID device, std::uint32_t element) {
  if (!audio.hasOutputVolume(device, element)) return false;
  bool settable = false;
  return audio.isOutputVolumeSettable(device, element, settable) == kAudioSuccess && settable;
}

bool isExternalDisplay(std::uint32_t transport, const std::string& name) {
  if (transport == platform::kTransportDisplayPort || transport == platform::kTransportHDMI ||
      transport == platform::kTransportThunderbolt) {
    return true;
  }
  return isBoardSpeakersName(name);
}

bool isVirtualHelper(std::uint32_t transport, const std::string& name) {
  if (transport == platform::kTransportVirtual) return true;
  return isBackgroundMusicName(name) || containsText(asciiLowercased(name), "blackhole");
}

}  // namespace

bool isBoardSpeakersName(const std::string& name) { return containsText(asciiUppercased(name), "TYPE C"); }

std::string readDeviceName(platform::AudioHardware& audio, AudioObjectID device) {
  std::optional<std::string> name;
  if (audio.deviceName(device, name) != kAudioSuccess || !name) return kUnnamedDeviceName;
  return *name;
}

bool deviceHasNativeVolume(platform::AudioHardware& audio, AudioObjectID device) {
  return hasSettableVolume(audio, device, kMainElement) ||
         hasSettableVolume(audio, device, kFirstChannelElement);
}

std::optional<AudioObjectID> ownProcessObjectID(platform::AudioHardware& audio) {
  AudioObjectID object = platform::kNoAudioObject;
  const auto status = audio.processObject(audio.currentProcessID(), object);
  if (status != kAudioSuccess || object == platform::kNoAudioObject) return std::nullopt;
  return object;
}

DeviceScan scanOutputDevices(platform::AudioHardware& audio) {
  DeviceScan scan;
  std::vector<AudioObjectID> ids;
  if (audio.deviceIDs(ids) != kAudioSuccess) return scan;

  // A failed read leaves 0, which matches no device.
  AudioObjectID defaultID = platform::kNoAudioObject;
  (void)audio.defaultOutputDevice(defaultID);

  for (AudioObjectID id : ids) {
    std::uint32_t streams = 0;
    (void)audio.outputStreamCount(id, streams);
    if (streams == 0) continue;

    std::optional<std::string> uid;
    if (audio.deviceUID(id, uid) != kAudioSuccess || !uid) continue;
    if (uid->rfind(kOwnDeviceUIDPrefix, 0) == 0) continue;

    OutputAudioDevice device;
    device.id = id;
    device.uid = *uid;
    device.name = readDeviceName(audio, id);
    device.hasNativeVolume = deviceHasNativeVolume(audio, id);
    std::uint32_t transport = 0;
    (void)audio.transportType(id, transport);
    device.isExternalDisplay = isExternalDisplay(transport, device.name);
    device.isVirtualHelper = isVirtualHelper(transport, device.name);
    scan.devices.push_back(std::move(device));
  }

  for (const auto& device : scan.devices) {
    if (device.id == defaultID) {
      scan.defaultDevice = device;
      break;
    }
  }
  return scan;
}

bool isBackgroundMusicName(const std::string& name) {
  return containsText(asciiLowercased(name), "background music");
}

std::optional<OutputAudioDevice> bridgeCandidate(const std::vector<OutputAudioDevice>& devices) {
  for (const auto& device : devices) {
    if (!device.hasNativeVolume && !device.isVirtualHelper) return device;
  }
  return std::nullopt;
}

std::string devicesRefreshedLogLine(const DeviceScan& scan) {
  const auto& d = scan.defaultDevice;
  return "Devices refreshed: count=" + std::to_string(scan.devices.size()) + ", default=\"" +
         (d ? d->name : "nil") + "\" (nativeVol=" + ((!d || d->hasNativeVolume) ? "true" : "false") + ")";
}

}  // namespace quorrel
