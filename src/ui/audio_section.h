#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_tap_status.h"
#include "audio/output_audio_device.h"
#include "platform/system.h"
#include "ui/palette.h"

namespace quorrel {
class AppLanguage;
class AudioTapController;
}  // namespace quorrel

namespace quorrel::ui {

// The device row shows at most this many chips, and none with fewer than two devices.
inline constexpr std::size_t kMaxDeviceChips = 3;
inline constexpr std::size_t kMinDevicesForChips = 2;

// The label beside the section title, by status.
struct StatusBadge {
  std::string text;
  Color color;
  // Semibold, else medium weight.
  bool isSemibold = true;
  // The small filled circle before the text.
  bool showsDot = false;
  bool operator==(const StatusBadge&) const = default;
};

// While the bridge runs: the mute button, the volume slider and the percentage.
struct VolumeRow {
  const char* muteSymbol = nullptr;
  Color muteColor;
  double sliderValue = 0;
  double sliderMaximum = 1;
  Color sliderTint;
  std::string percent;
  Color percentColor;
};

// While the bridge runs: the output line and the boost switch.
struct OutputRow {
  std::string line;
  std::string boostLabel;
  std::string boostTooltip;
  bool boostEnabled = false;
};

// A button that makes the bridge candidate the default output.
struct SwitchButton {
  std::string text;
  std::string deviceUID;
  bool operator==(const SwitchButton&) const = default;
};

struct DeviceChip {
  std::string deviceUID;
  std::string name;
  bool isCurrent = false;
  Color text;
  Color background;
  bool operator==(const DeviceChip&) const = default;
};

// The audio panel: a header with the status badge, then one card whose content depends on the
// bridge's status, and the output-device row. Fields that the status does not show stay empty.
struct AudioSection {
  std::string title;
  StatusBadge badge;
  AudioTapStatus::Kind content = AudioTapStatus::Kind::idleNativeVolume;
  // The progress line (starting), the error line (error) or the native output line (standby).
  std::string line;
  // The title and explanation of needsPermission and backgroundMusicActive.
  std::string heading;
  std::string explanation;
  // "Reconnect" (error); the settings and retry buttons (needsPermission).
  std::string reconnectButton;
  std::string settingsButton;
  std::string retryButton;
  // backgroundMusicActive and standby, when a bridge candidate exists.
  std::optional<SwitchButton> switchButton;
  // activeDriverless.
  std::optional<VolumeRow> volume;
  std::optional<OutputRow> output;
  // Empty when the device row (and its divider) is not shown.
  std::vector<DeviceChip> chips;
};

// What the audio section shows of the audio controller, read at one moment.
struct AudioFacts {
  AudioTapStatus status;
  double volume = 0;
  bool isMuted = false;
  bool boostEnabled = false;
  std::vector<OutputAudioDevice> outputDevices;
  std::optional<OutputAudioDevice> currentDefaultDevice;
  std::optional<OutputAudioDevice> bridgeCandidate;
};

AudioFacts audioFacts(const AudioTapController& audio);

// The permission explanation and its settings button follow the desktop's conventions: no
// settings button where the desktop has no page to open.
AudioSection makeAudioSection(const AudioFacts& audio, const AppLanguage& language,
                              const platform::DesktopConventions& conventions);

}  // namespace quorrel::ui
