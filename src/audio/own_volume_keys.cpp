#include "audio/own_volume_keys.h"

#include <algorithm>

#include "audio/audio_tap_controller.h"
#include "audio/tap_gain.h"
#include "base/sequence_check.h"

namespace quorrel {

std::optional<platform::OwnVolume> OwnVolumeKeys::handleVolumeKey(const OutputAudioDevice& device,
                                                                  std::uint8_t direction, bool isMute, bool fine) {
  QUORREL_CHECK_MAIN_QUEUE();
  if (!device.hasNativeVolume) return std::nullopt;
  if (!isMute && direction != kVolumeDirectionUp && direction != kVolumeDirectionDown) return std::nullopt;
  platform::OwnVolume volume;
  if (collaborators_.audio.ownVolume(device.uid, volume) != platform::kCarrierSuccess) return std::nullopt;

  if (isMute) {
    volume.muted = !volume.muted;
  } else {
    const double step = fine ? kFineVolumeStep : kVolumeStep;
    const double base = volume.muted ? 0.0 : volume.level;
    const double next = std::clamp(direction == kVolumeDirectionUp ? base + step : base - step, 0.0, kMaxVolume);
    volume = next > kSilentVolume ? platform::OwnVolume{next, false} : platform::OwnVolume{0.0, true};
  }
  if (collaborators_.audio.setOwnVolume(device.uid, volume) != platform::kCarrierSuccess) return std::nullopt;

  const auto displays = collaborators_.externalDisplays.externalDisplayIDs();
  const std::optional<std::uint32_t> display =
      displays.empty() ? std::nullopt : std::optional<std::uint32_t>(displays.front());
  const bool silent = volume.muted || volume.level <= kSilentVolume;
  collaborators_.indicator.show(silent ? HUDKind::mute : HUDKind::volume, device.name, display,
                                silent ? 0.0 : volume.level);
  return volume;
}

}  // namespace quorrel
