#include "audio/device_catalogue.h"

#include "base/text.h"

namespace quorrel {

namespace {

using platform::OutputConnection;

bool isExternalDisplay(OutputConnection connection, const std::string& name) {
  if (connection == OutputConnection::displayPort || connection == OutputConnection::hdmi ||
      connection == OutputConnection::thunderbolt) {
    return true;
  }
  return isBoardSpeakersName(name);
}

bool isVirtualHelper(OutputConnection connection, const std::string& name) {
  if (connection == OutputConnection::virtualDevice) return true;
  return isBackgroundMusicName(name) || containsText(asciiLowercased(name), "blackhole");
}

}  // namespace

bool isBoardSpeakersName(const std::string& name) { return containsText(asciiUppercased(name), "TYPE C"); }

DeviceScan catalogueOf(const platform::AudioOutputList& list) {
  DeviceScan scan;
  for (const platform::AudioOutput& output : list.outputs) {
    OutputAudioDevice device;
    device.uid = output.uid;
    device.name = output.name.value_or(kUnnamedDeviceName);
    device.hasNativeVolume = output.hasOwnVolume;
    device.isExternalDisplay = isExternalDisplay(output.connection, device.name);
    device.isVirtualHelper = isVirtualHelper(output.connection, device.name);
    if (!scan.defaultDevice && list.defaultUID == output.uid) scan.defaultDevice = device;
    scan.devices.push_back(std::move(device));
  }
  return scan;
}

DeviceScan scanOutputDevices(platform::AudioCarrier& carrier) {
  platform::AudioOutputList list;
  if (carrier.outputs(list) != platform::kCarrierSuccess) return {};
  return catalogueOf(list);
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
