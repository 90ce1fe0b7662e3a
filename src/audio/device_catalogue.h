#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/output_audio_device.h"
#include "platform/audio_carrier.h"

namespace quorrel {

inline constexpr const char* kUnnamedDeviceName = "Audio Device";

// The outputs in the carrier's order and the default output among them, if listed.
struct DeviceScan {
  std::vector<OutputAudioDevice> devices;
  std::optional<OutputAudioDevice> defaultDevice;
};

// The catalogue's view of the carrier's list: the name "Audio Device" where the system gives
// none, and whether each output belongs to an external display or is a virtual helper.
DeviceScan catalogueOf(const platform::AudioOutputList& list);
// Lists the carrier's outputs (empty when it fails). Runs on the audio set-up queue.
DeviceScan scanOutputDevices(platform::AudioCarrier& carrier);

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
