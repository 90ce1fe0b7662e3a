#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/output_audio_device.h"
#include "platform/audio_hardware.h"

namespace quorrel {

// The uid prefix of the program's own aggregate devices, which are never offered as outputs.
inline constexpr const char* kOwnDeviceUIDPrefix = "com.tovarek.quorrel.";
inline constexpr const char* kUnnamedDeviceName = "Audio Device";

// The outputs in the hardware layer's order and the default output among them, if listed.
struct DeviceScan {
  std::vector<OutputAudioDevice> devices;
  std::optional<OutputAudioDevice> defaultDevice;
};

// These run on the audio set-up queue (any thread) and keep no state.

// The device's name, or "Audio Device" when it cannot be read.
std::string readDeviceName(platform::AudioHardware& audio, platform::AudioObjectID device);
// True when the device has a settable output volume on element 0 or, failing that, element 1.
bool deviceHasNativeVolume(platform::AudioHardware& audio, platform::AudioObjectID device);
// The audio process object of the running process, or nullopt.
std::optional<platform::AudioObjectID> ownProcessObjectID(platform::AudioHardware& audio);
// Lists every device with an output stream, a readable uid and not one of ours.
DeviceScan scanOutputDevices(platform::AudioHardware& audio);

// True when the name, upper-cased, contains "TYPE C": the 5K panel's JRY board names its speakers
// so.
bool isBoardSpeakersName(const std::string& name);

// True when the name, lower-cased, contains "background music".
bool isBackgroundMusicName(const std::string& name);

// The first device without hardware volume that is not a virtual helper: the bridge's target.
std::optional<OutputAudioDevice> bridgeCandidate(const std::vector<OutputAudioDevice>& devices);

// The log line of a published refresh: count and default device.
std::string devicesRefreshedLogLine(const DeviceScan& scan);

}  // namespace quorrel
