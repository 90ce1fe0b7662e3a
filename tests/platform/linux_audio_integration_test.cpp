#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/audio_tap_controller.h"
#include "audio/tap_gain.h"
#include "audio/tap_render.h"
#include "platform/linux/linux_audio_hardware.h"
#include "platform/linux/pulse_client.h"
#include "platform/sim/sim_settings_store.h"
#include "platform/support/main_thread.h"
#include "platform/support/pulse_daemon.h"
#include "platform/support/pulse_test_clients.h"
#include "support/recording_level_indicator.h"

namespace quorrel::linux_backend {
namespace {

constexpr double kConnectTimeout = 10.0;
constexpr double kBridgeTimeout = 15.0;
// Loud enough that 150 % runs into the limiter.
constexpr float kToneAmplitude = 0.8f;
constexpr double kMeasureSeconds = 0.4;
constexpr double kRmsTolerance = 0.02;
constexpr const char* kTapPrefix = "com.tovarek.quorrel.";

class NoExternalDisplays : public ExternalDisplayList {
 public:
  std::vector<std::uint32_t> externalDisplayIDs() const override { return {}; }
};

// The RMS of a sine of this amplitude after the soft limiter.
double limitedSineRms(double amplitude) {
  constexpr int kSteps = 100000;
  double sum = 0;
  for (int i = 0; i < kSteps; ++i) {
    const float y = softLimit(static_cast<float>(amplitude * std::sin(2 * M_PI * i / kSteps)));
    sum += double(y) * y;
  }
  return std::sqrt(sum / kSteps);
}

// A private sound server with the 5K iMac's "TYPE C" board (no hardware volume) as default and a
// second sink, another program playing a tone, and the real audio controller over the Linux
// audio hardware.
class LinuxAudioTest : public ::testing::Test {
 protected:
  LinuxAudioTest() {
    addSinks();
    options.soundServer = daemon.serverAddress();
    audio = std::make_unique<LinuxAudioHardware>(main.dispatcher, options);
    EXPECT_TRUE(audio->waitForConnection(kConnectTimeout));
  }

  ~LinuxAudioTest() override {
    if (controller) main.run([this] { return controller->shutdownAndWait(), controller.reset(), 0; });
    main.drain();
    tone.reset();
    audio.reset();
  }

  void addSinks() {
    daemon.addNullSink("typec", "TYPE C");
    daemon.addNullSink("second", "Second");
    daemon.setDefaultSink("typec");
  }

  void startController() {
    main.run([this] {
      controller = AudioTapController::create(
          {*audio, settings, main.dispatcher, routingBox, indicator, displays, "com.tovarek.quorrel"});
      return 0;
    });
  }

  bool waitForStatus(const AudioTapStatus& expected) {
    return main.waitUntil([&] { return controller->status() == expected; }, kBridgeTimeout);
  }

  // The sink of every playback stream on the server, by name.
  std::vector<std::string> streamSinks() {
    const auto sinks = inspector->sinks();
    std::vector<std::string> names;
    for (const PulseSinkInput& input : inspector->sinkInputs()) {
      for (const PulseSink& s : sinks)
        if (s.index == input.sink) names.push_back(s.name.rfind(kTapPrefix, 0) == 0 ? "tap" : s.name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  bool hasOwnSink() {
    for (const PulseSink& s : inspector->sinks())
      if (s.name.rfind(kTapPrefix, 0) == 0) return true;
    return false;
  }

  double targetRms() { return testing::measureRms(daemon.serverAddress(), "typec.monitor", kMeasureSeconds); }

  void setVolume(double volume) {
    main.run([&] { return controller->setVolume(volume, false), 0; });
  }

  testing::PulseDaemon daemon;
  DesktopOptions options;
  testing::MainThread main;
  sim::SimSettingsStore settings;
  AtomicRoutingBox routingBox;
  testing::RecordingLevelIndicator indicator;
  NoExternalDisplays displays;
  std::unique_ptr<LinuxAudioHardware> audio;
  std::unique_ptr<testing::TonePlayer> tone;
  std::shared_ptr<AudioTapController> controller;
  std::unique_ptr<PulseClient> inspector = std::make_unique<PulseClient>(daemon.serverAddress(), PulseClient::Events{});
};

TEST_F(LinuxAudioTest, CatalogueListsTheSinksWithoutOurOwn) {
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  const auto devices = main.run([&] { return controller->outputDevices(); });
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].uid, "typec");
  EXPECT_EQ(devices[0].name, "TYPE C");
  EXPECT_FALSE(devices[0].hasNativeVolume);
  EXPECT_TRUE(devices[0].isExternalDisplay);
  EXPECT_TRUE(devices[0].isVirtualHelper);  // A null sink is no hardware.
  EXPECT_EQ(devices[1].uid, "second");
  EXPECT_TRUE(hasOwnSink());

  // Choosing the second sink as output moves the bridge there.
  main.run([&] { return controller->selectOutputDevice(devices[1].id), 0; });
  EXPECT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("Second")));
  EXPECT_EQ(inspector->defaultSinkName(), "second");
}

TEST_F(LinuxAudioTest, TargetHearsTheToneAtTheVolume) {
  tone = std::make_unique<testing::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  const double input = kToneAmplitude / std::sqrt(2.0);
  for (double volume : {0.7, 1.0}) {
    setVolume(volume);
    EXPECT_NEAR(targetRms(), input * targetGainFor(volume, false), kRmsTolerance) << volume;
  }
  main.run([&] { return controller->toggleMute(false), 0; });
  EXPECT_NEAR(targetRms(), 0.0, 1e-3);
  main.run([&] { return controller->toggleMute(false), controller->boostEnabled.set(true), 0; });
  setVolume(1.5);
  const double gain = targetGainFor(1.5, false);
  const double limited = limitedSineRms(kToneAmplitude * gain);
  EXPECT_LT(limited, gain * input - 0.2);
  EXPECT_NEAR(targetRms(), limited, kRmsTolerance);
}

TEST_F(LinuxAudioTest, TeardownPutsTheStreamBackOnTheTarget) {
  tone = std::make_unique<testing::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  // The tone on the tap, the bridge's own stream on the target.
  ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == std::vector<std::string>{"tap", "typec"}; }));
  main.run([&] { return controller->isEnabled.set(false), 0; });
  EXPECT_TRUE(waitForStatus(AudioTapStatus::idleNativeVolume()));
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == std::vector<std::string>{"typec"} && !hasOwnSink(); }));
  EXPECT_NEAR(targetRms(), kToneAmplitude / std::sqrt(2.0), kRmsTolerance);
}

TEST_F(LinuxAudioTest, ServerKilledMidBridgeAndRestartedBringsTheBridgeBack) {
  tone = std::make_unique<testing::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  tone.reset();
  daemon.kill();
  EXPECT_TRUE(waitForStatus(AudioTapStatus::idleNativeVolume()));
  EXPECT_TRUE(main.run([&] { return controller->outputDevices().empty(); }));

  daemon.start();
  addSinks();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  tone = std::make_unique<testing::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  setVolume(1.0);
  EXPECT_TRUE(main.waitUntil([&] { return std::abs(targetRms() - kToneAmplitude / std::sqrt(2.0)) < kRmsTolerance; },
                             kBridgeTimeout));
}

}  // namespace
}  // namespace quorrel::linux_backend
