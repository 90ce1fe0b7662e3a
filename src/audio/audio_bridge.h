#pragma once

#include <memory>
#include <optional>
#include <string>

#include "audio/audio_tap_status.h"
#include "audio/output_audio_device.h"
#include "audio/tap_dsp_state.h"
#include "platform/audio_hardware.h"

namespace quorrel {

inline constexpr const char* kTapName = "Quorrel Volume Tap";
inline constexpr const char* kAggregateDeviceName = "Quorrel Audio Engine";
inline constexpr const char* kAggregateUIDPrefix = "com.tovarek.quorrel.agg.";

// The bridge's three platform objects for one target output: a process tap of every other
// process, a private aggregate device playing to the target, and an I/O procedure rendering the
// tap through the gain stage. Used only on the audio set-up queue, so it needs no lock.
class AudioBridge {
 public:
  explicit AudioBridge(platform::AudioHardware& audio) : audio_(audio) {}

  // Builds and starts the bridge. Precondition: no bridge exists. A failure after the tap was
  // made tears down what was built.
  // `keepsCallsDirect`: calls stay off the tap and play at the output directly.
  TapBuildResult buildTap(const OutputAudioDevice& device, const std::shared_ptr<TapDSPState>& state,
                          const std::string& bundleIdentifier, bool keepsCallsDirect = true);
  // Changes whether calls stay direct on the running bridge; remembered for the next build.
  void setKeepsCallsDirect(bool keepsCallsDirect);
  // Stops and destroys the I/O procedure, then the aggregate device, then the tap. Safe to
  // repeat; does nothing on an empty bridge.
  void teardownBridge();

  platform::AudioObjectID tapID() const { return tapID_; }
  platform::AudioObjectID aggregateDeviceID() const { return aggregateDeviceID_; }
  std::optional<platform::IOProcID> ioProcID() const { return ioProcID_; }

 private:
  platform::AudioHardware& audio_;
  platform::AudioObjectID tapID_ = platform::kNoAudioObject;
  platform::AudioObjectID aggregateDeviceID_ = platform::kNoAudioObject;
  std::optional<platform::IOProcID> ioProcID_;
  // The description the tap was made with.
  platform::TapDescription tapDescription_;
};

}  // namespace quorrel
