// A run of the program's audio bridge that a test can kill: the audio controller over the
// PulseAudio carrier on the sound server given as the first argument (PipeWire's socket second, empty
// for none), which builds the bridge and waits to be killed. Started with
// the watcher's argument it is, as the program is, the watcher of its taps.
#include <unistd.h>

#include <string>
#include <vector>

#include "audio/audio_tap_controller.h"
#include "platform/linux/audio/pulse_audio_carrier.h"
#include "platform/linux/audio/tap_watcher.h"
#include "platform/sim/system/sim_settings_store.h"
#include "platform/support/main_thread.h"
#include "support/recording_level_indicator.h"

namespace {

using namespace quorrel;

class NoExternalDisplays : public ExternalDisplayList {
 public:
  std::vector<std::uint32_t> externalDisplayIDs() const override { return {}; }
};

constexpr double kBridgeTimeoutSeconds = 15.0;

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == linux_backend::kTapWatcherArgument) {
    return linux_backend::runTapWatcher(std::vector<std::string>(argv + 2, argv + argc));
  }
  if (argc != 3) return 2;
  test_support::MainThread main;
  linux_backend::DesktopOptions options;
  options.soundServer = argv[1];
  options.pipewireRemote = argv[2];
  options.tapWatcherCommand = {"/proc/self/exe", linux_backend::kTapWatcherArgument};
  linux_backend::PulseAudioCarrier audio(main.dispatcher, options);
  sim::SimSettingsStore settings;
  settings.setValue(kAudioVolumeKey, 1.0);
  AtomicRoutingBox routingBox;
  test_support::RecordingLevelIndicator indicator;
  NoExternalDisplays displays;
  std::shared_ptr<AudioTapController> controller;
  main.run([&] {
    controller = AudioTapController::create(
        {audio, settings, main.dispatcher, routingBox, indicator, displays, "com.tovarek.quorrel"});
    return 0;
  });
  if (!main.waitUntil([&] { return controller->status().is(AudioTapStatus::Kind::activeDriverless); },
                      kBridgeTimeoutSeconds)) {
    return 1;
  }
  for (;;) ::pause();
}
