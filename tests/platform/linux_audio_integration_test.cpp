#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <bit>
#include <cmath>
#include <numeric>
#include <csignal>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "audio/audio_tap_controller.h"
#include "audio/tap_gain.h"
#include "audio/tap_render.h"
#include "services/diagnostic_log.h"
#include "platform/linux/audio/audio_carrier_choice.h"
#include "platform/linux/audio/pipewire_audio_carrier.h"
#include "platform/linux/audio/pulse_audio_carrier.h"
#include "platform/linux/audio/pulse_client.h"
#include "platform/linux/audio/tap_watcher.h"
#include "platform/sim/system/sim_settings_store.h"
#include "platform/support/main_thread.h"
#include "platform/support/paced_pipe_reader.h"
#include "platform/support/dual_tone.h"
#include "platform/support/pulse_daemon.h"
#include "platform/support/pulse_test_clients.h"
#include "platform/support/child_process.h"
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
// Where the Speakers' tunnel plays; its stream there is the server's own, no player's.
constexpr const char* kSpeakersInner = "speakers.inner";
// The bridge's node in PipeWire's graph.
constexpr const char* kBridgeNode = "Quorrel Volume Bridge";

// The bridge's carriers, each run on the sound servers it serves.
enum class CarrierKind { pulseAudio, pipewire };

struct CarrierOnServer {
  CarrierKind carrier = CarrierKind::pulseAudio;
  test_support::SoundServerKind server = test_support::SoundServerKind::pulseaudio;
};

std::unique_ptr<platform::AudioCarrier> makeCarrier(CarrierKind kind, Dispatcher& dispatcher,
                                                    const DesktopOptions& options) {
  switch (kind) {
    case CarrierKind::pulseAudio: return std::make_unique<PulseAudioCarrier>(dispatcher, options);
    case CarrierKind::pipewire: return std::make_unique<PipewireAudioCarrier>(dispatcher, options);
  }
  return nullptr;
}

// The carrier the program chooses for each server: the PulseAudio carrier on PulseAudio, the
// PipeWire carrier on PipeWire (whose pulse service only the tests' players and inspector use).
CarrierKind carrierFor(test_support::SoundServerKind server) {
  return server == test_support::SoundServerKind::pulseaudio ? CarrierKind::pulseAudio : CarrierKind::pipewire;
}

const CarrierOnServer kCarriersOnServers[] = {
    {CarrierKind::pulseAudio, test_support::SoundServerKind::pulseaudio},
    {CarrierKind::pipewire, test_support::SoundServerKind::pipewire},
};

// "PulseAudio", "PipeWire": the server's name; another carrier's cases put its own name first.
std::string caseName(const CarrierOnServer& c) {
  return c.server == test_support::SoundServerKind::pulseaudio ? "PulseAudio" : "PipeWire";
}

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
// second sink, another program playing a tone, and the real audio controller over the carrier
// under test.
class LinuxAudioTest : public ::testing::Test {
 protected:
  explicit LinuxAudioTest(CarrierOnServer c = {}) : kind(c.server), carrierKind(c.carrier), daemon(c.server) {
    addSinks();
    options.soundServer = daemon.serverAddress();
    options.pipewireRemote = daemon.pipewireRemote();
    options.tapWatcherCommand = {QUORREL_BRIDGE_OWNER, kTapWatcherArgument};
    // The carrier under test is the one the program picks for this session.
    EXPECT_EQ(chooseAudioCarrier(audioSessionFacts(options)) == AudioCarrierKind::pipewire,
              carrierKind == CarrierKind::pipewire);
    audio = makeCarrier(carrierKind, main.dispatcher, options);
    EXPECT_TRUE(main.waitUntil([&] { return audio->bridgeHealth().serverReached; }, kConnectTimeout));
  }

  ~LinuxAudioTest() override {
    if (controller) main.run([this] { return controller->shutdownAndWait(), controller.reset(), 0; });
    main.drain();
    directTone.reset();
    tone.reset();
    audio.reset();
  }

  void addSinks() {
    daemon.addNullSink("typec", "TYPE C");
    daemon.addNullSink("second", "Second");
    daemon.setDefaultSink("typec");
  }

  // "Speakers", an output with a volume of its own: a tunnel sink, whose volume the server hands
  // to the other end, into a null sink of its own ("speakers.inner").
  void addSpeakers() {
    daemon.addNullSink(kSpeakersInner, "Speakers inside");
    daemon.pactl({"load-module", "module-tunnel-sink", "server=" + daemon.serverAddress(), "sink=" + std::string(kSpeakersInner),
                  "sink_name=speakers", "sink_properties=\"device.description='Speakers'\""});
  }

  void startController() {
    main.run([this] {
      controller = AudioTapController::create(
          {*audio, settings, main.dispatcher, routingBox, indicator, displays, "com.tovarek.quorrel"});
      return 0;
    });
  }

  // The PulseAudio carrier's own counters, for the tests of its playback.
  PulseAudioCarrier& pulseCarrier() { return dynamic_cast<PulseAudioCarrier&>(*audio); }

  bool waitForStatus(const AudioTapStatus& expected) {
    return main.waitUntil([&] { return controller->status() == expected; }, kBridgeTimeout);
  }

  // The sink of every playback stream on the server, by name.
  std::vector<std::string> streamSinks() {
    const auto sinks = inspector->sinks();
    std::vector<std::string> names;
    for (const PulseSinkInput& input : inspector->sinkInputs()) {
      for (const PulseSink& s : sinks)
        if (s.index == input.sink && s.name != kSpeakersInner)
          names.push_back(s.name.rfind(kTapPrefix, 0) == 0 ? "tap" : s.name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  bool hasOwnSink() {
    for (const PulseSink& s : inspector->sinks())
      if (s.name.rfind(kTapPrefix, 0) == 0) return true;
    return false;
  }

  // How far the level of the target's worst 100 ms window is from `expected`.
  double targetLevelError(double expected) {
    const auto samples = test_support::recordSource(daemon.serverAddress(), "typec.monitor", kMeasureSeconds);
    return samples ? test_support::worstWindowError(test_support::windowRms(*samples), expected) : HUGE_VAL;
  }

  void setVolume(double volume) {
    main.run([&] { return controller->setVolume(volume, false), 0; });
  }

  // Records the target for `seconds` and starts the tone once the recording hears the target, so
  // that the tone's first samples are recorded; nullopt when the recording did not start.
  std::optional<std::vector<float>> recordTargetAsTheToneStarts(double seconds) {
    std::optional<std::vector<float>> recording;
    std::promise<void> recordingStarted;
    std::thread recorder([&] {
      recording = test_support::recordSource(daemon.serverAddress(), "typec.monitor", seconds, 0.0,
                                             [&] { recordingStarted.set_value(); });
    });
    if (recordingStarted.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready)
      tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
    recorder.join();
    return tone ? recording : std::nullopt;
  }

  // The sinks of the streams with the bridge running: `others`, and on PulseAudio the bridge's
  // own playback stream on the target. On PipeWire the bridge is a node of the graph, no stream.
  std::vector<std::string> withTheBridge(std::vector<std::string> others) {
    if (kind == test_support::SoundServerKind::pulseaudio) others.push_back("typec");
    std::sort(others.begin(), others.end());
    return others;
  }

  // The tone through the bridge at full volume, and the same tone as a call (which the bridge
  // leaves alone) straight to the second sink, both playing where they should: what the machine
  // and the server do to every stream shows on the direct one too.
  void playToneBridgedAndDirect() {
    tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
    directTone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude, "second",
                                                            test_support::kCallRole);
    ASSERT_TRUE(main.waitUntil([&] { return tone->started() && directTone->started(); }));
    // The second sink was idle until now and renders far ahead (a null sink on PulseAudio keeps a
    // latency nothing asked for until it has played it out), which would hide from the direct
    // tone what a short latency shows; its clock is restarted as the bridge restarts its output's.
    daemon.pactl({"suspend-sink", "second", "1"});
    daemon.pactl({"suspend-sink", "second", "0"});
    settings.setValue(kAudioVolumeKey, 1.0);
    startController();
    ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
    ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"second", "tap"}); }));
  }

  const test_support::SoundServerKind kind;
  const CarrierKind carrierKind;
  test_support::PulseDaemon daemon;
  DesktopOptions options;
  test_support::MainThread main;
  sim::SimSettingsStore settings;
  AtomicRoutingBox routingBox;
  test_support::RecordingLevelIndicator indicator;
  NoExternalDisplays displays;
  std::unique_ptr<platform::AudioCarrier> audio;
  std::unique_ptr<test_support::TonePlayer> tone;
  std::unique_ptr<test_support::TonePlayer> directTone;
  std::shared_ptr<AudioTapController> controller;
  std::unique_ptr<PulseClient> inspector = std::make_unique<PulseClient>(daemon.serverAddress(), PulseClient::Events{});
};

// Each test of this group runs every carrier on each server it serves (kCarriersOnServers).
class LinuxAudioServerTest : public LinuxAudioTest, public ::testing::WithParamInterface<CarrierOnServer> {
 protected:
  LinuxAudioServerTest() : LinuxAudioTest(GetParam()) {}
};

TEST_P(LinuxAudioServerTest, CatalogueListsTheSinksWithoutOurOwn) {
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
  main.run([&] { return controller->selectOutputDevice(devices[1].uid), 0; });
  EXPECT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("Second")));
  EXPECT_EQ(inspector->defaultSinkName(), "second");
}

TEST_P(LinuxAudioServerTest, TargetHearsTheToneAtTheVolume) {
  DiagnosticLogCapture log;
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  // The log names the render callback in the sound server's words.
  const std::string firstCallback = audio->names().renderCallback + " callback #1: ";
  EXPECT_TRUE(main.waitUntil([&] {
    const auto lines = log.messages();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(firstCallback); });
  }));
  for (const std::string& line : log.messages()) EXPECT_EQ(line.find("IOProc"), std::string::npos) << line;
  // The status is reported once the bridge runs; the tone is moved onto the tap after it. A level
  // measured before the move hears the tone directly, at the server's volume.
  ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"tap"}); }));
  const double input = kToneAmplitude / std::sqrt(2.0);
  for (double volume : {0.7, 1.0}) {
    setVolume(volume);
    EXPECT_LT(targetLevelError(input * targetGainFor(volume, false)), kRmsTolerance) << volume;
  }
  main.run([&] { return controller->toggleMute(false), 0; });
  EXPECT_LT(targetLevelError(0.0), 1e-3);
  main.run([&] { return controller->toggleMute(false), controller->setBoostEnabled(true), 0; });
  setVolume(1.5);
  const double gain = targetGainFor(1.5, false);
  const double limited = limitedSineRms(kToneAmplitude * gain);
  EXPECT_LT(limited, gain * input - 0.2);
  EXPECT_LT(targetLevelError(limited), kRmsTolerance);
}

TEST_P(LinuxAudioServerTest, TeardownPutsTheStreamBackOnTheTarget) {
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  // The tone on the tap, and on PulseAudio the bridge's own stream on the target.
  ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"tap"}); }));
  main.run([&] { return controller->setEnabled(false), 0; });
  EXPECT_TRUE(waitForStatus(AudioTapStatus::idleNativeVolume()));
  EXPECT_TRUE(main.waitUntil([&] {
    return streamSinks() == std::vector<std::string>{"typec"} && !hasOwnSink() && !daemon.graphHasNode(kBridgeNode);
  }));
  EXPECT_LT(targetLevelError(kToneAmplitude / std::sqrt(2.0)), kRmsTolerance);
}

TEST_P(LinuxAudioServerTest, ServerKilledMidBridgeAndRestartedBringsTheBridgeBack) {
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  tone.reset();
  daemon.kill();
  EXPECT_TRUE(waitForStatus(AudioTapStatus::idleNativeVolume()));
  EXPECT_TRUE(main.run([&] { return controller->outputDevices().empty(); }));

  daemon.start();
  addSinks();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  setVolume(1.0);
  EXPECT_TRUE(main.waitUntil([&] { return targetLevelError(kToneAmplitude / std::sqrt(2.0)) < kRmsTolerance; },
                             kBridgeTimeout));
}

// The user's choice of output wins while music plays: the stream follows each new default,
// bridged where the output has no volume of its own and direct where it has, and back onto the
// bridge when the first output is the default again, also after it was gone for a while. (Only
// PulseAudio's tunnel gives a test an output with a volume of its own; PipeWire gives one only to
// a device's sink.)
TEST_P(LinuxAudioServerTest, TheStreamFollowsTheDefaultOutputTheUserPicks) {
  const bool pulseaudio = kind == test_support::SoundServerKind::pulseaudio;
  if (pulseaudio) addSpeakers();
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"tap"}); }));
  const auto bridgedOn = [&](const char* sink) {
    std::vector<std::string> sinks{"tap"};
    if (pulseaudio) sinks.push_back(sink);
    std::sort(sinks.begin(), sinks.end());
    return sinks;
  };

  daemon.setDefaultSink("second");
  EXPECT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("Second")));
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == bridgedOn("second"); })) << testing::PrintToString(streamSinks());

  if (pulseaudio) {
    daemon.setDefaultSink("speakers");
    EXPECT_TRUE(waitForStatus(AudioTapStatus::idleNativeVolume()));
    EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == std::vector<std::string>{"speakers"} && !hasOwnSink(); }))
        << testing::PrintToString(streamSinks());
  }

  daemon.setDefaultSink("typec");
  EXPECT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == bridgedOn("typec"); })) << testing::PrintToString(streamSinks());

  // TYPE C goes (the monitor is unplugged) and comes back as the default.
  std::uint32_t typecModule = 0;
  for (const PulseSink& s : inspector->sinks())
    if (s.name == "typec") typecModule = s.ownerModule;
  daemon.pactl({"unload-module", std::to_string(typecModule)});
  daemon.setDefaultSink("second");
  EXPECT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("Second")));
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == bridgedOn("second"); })) << testing::PrintToString(streamSinks());
  daemon.addNullSink("typec", "TYPE C");
  daemon.setDefaultSink("typec");
  EXPECT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == bridgedOn("typec"); })) << testing::PrintToString(streamSinks());
  // The target hears the stream at the bridge's volume at once, though it was left without
  // streams for a while.
  setVolume(0.5);
  EXPECT_LT(targetLevelError(kToneAmplitude / std::sqrt(2.0) * targetGainFor(0.5, false)), kRmsTolerance);
}

// A move the user made to one stream is kept: sent from the bridge to another output, it stays
// there, also when the bridge moves to another output and when it stops.
TEST_P(LinuxAudioServerTest, AStreamTheUserMovedStaysWhereTheUserPutIt) {
  daemon.addNullSink("third", "Third");
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"tap"}); }));
  std::optional<std::uint32_t> toneStream;
  std::set<std::uint32_t> tapSinks;
  for (const PulseSink& s : inspector->sinks())
    if (s.name.rfind(kTapPrefix, 0) == 0) tapSinks.insert(s.index);
  for (const PulseSinkInput& input : inspector->sinkInputs())
    if (tapSinks.count(input.sink)) toneStream = input.index;
  ASSERT_TRUE(toneStream);
  daemon.pactl({"move-sink-input", std::to_string(*toneStream), "second"});
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"second"}); }));
  EXPECT_FALSE(main.waitUntil([&] { return streamSinks() != withTheBridge({"second"}); }, 1.0));

  daemon.setDefaultSink("third");
  EXPECT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("Third")));
  const auto onSecond = [&] {
    const auto sinks = streamSinks();
    return std::find(sinks.begin(), sinks.end(), "second") != sinks.end();
  };
  EXPECT_FALSE(main.waitUntil([&] { return !onSecond(); }, 1.0)) << testing::PrintToString(streamSinks());
  main.run([&] { return controller->setEnabled(false), 0; });
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == std::vector<std::string>{"second"} && !hasOwnSink(); }));
}

// After the program quits, a stream it carried is as it would be without it: it follows the next
// change of the default output, and the server keeps no target of ours for it.
TEST_P(LinuxAudioServerTest, AfterQuitTheStreamFollowsTheDefaultAsWithoutTheBridge) {
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"tap"}); }));
  main.run([&] { return controller->shutdownAndWait(), controller.reset(), 0; });
  ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == std::vector<std::string>{"typec"} && !hasOwnSink(); }));
  daemon.setDefaultSink("second");
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == std::vector<std::string>{"second"}; }))
      << testing::PrintToString(streamSinks());
  // A new stream of the same program starts on the default output as well.
  directTone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == std::vector<std::string>{"second", "second"}; }))
      << testing::PrintToString(streamSinks());
}

// A run killed while music plays (kill -9) leaves no silence: within 2 s its watcher has removed
// the tap and the stream plays on the real output again, and so does a new stream of the same
// program, with nothing stored on the server that would send it to a tap that is gone.
TEST_P(LinuxAudioServerTest, AKilledRunLeavesTheStreamsOnTheRealOutputWithinTwoSeconds) {
  constexpr double kRecoverySeconds = 2.0;
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  test_support::ChildProcess::Options run;
  run.argv = {QUORREL_BRIDGE_OWNER, daemon.serverAddress(), daemon.pipewireRemote()};
  test_support::ChildProcess owner(run);
  ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"tap"}); }, kBridgeTimeout))
      << testing::PrintToString(streamSinks());
  owner.kill();
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == std::vector<std::string>{"typec"} && !hasOwnSink(); },
                             kRecoverySeconds))
      << testing::PrintToString(streamSinks());
  directTone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == std::vector<std::string>{"typec", "typec"}; },
                             kRecoverySeconds))
      << testing::PrintToString(streamSinks());
}

// Another program through the command-line client, with the server and properties of this test.
std::unique_ptr<test_support::ChildProcess> pacat(const std::string& server, std::vector<std::string> arguments,
                                             std::map<std::string, std::string> environment = {}) {
  test_support::ChildProcess::Options options;
  options.argv = {"/usr/bin/pacat", "--server=" + server, "--rate=48000", "--channels=2", "--format=float32le"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.environment = std::move(environment);
  return std::make_unique<test_support::ChildProcess>(options);
}

// A call stays on the target: a program that records from an input while it plays (here two
// clients of one process id, as a voice chat's may be), and a stream with the telephone role.
// Music goes through the bridge; with the setting off, calls do too.
TEST_P(LinuxAudioServerTest, CallsStayDirectUnlessTheSettingSaysOtherwise) {
  ASSERT_TRUE(inspector->waitForConnection(kConnectTimeout));
  // A microphone: PipeWire's pulse service makes a source of a null node that says so.
  ASSERT_TRUE(kind == test_support::SoundServerKind::pulseaudio
                  ? inspector->loadModule("module-null-source", "source_name=microphone")
                  : inspector->loadModule("module-null-sink", "media.class=Audio/Source/Virtual sink_name=microphone"));
  const std::map<std::string, std::string> callApp{{"PULSE_PROP", "application.process.id=4000001"}};
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  auto callPlayback = pacat(daemon.serverAddress(), {"--playback", "/dev/zero"}, callApp);
  auto phone = pacat(daemon.serverAddress(), {"--playback", "--property=media.role=phone", "/dev/zero"});
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  // Until the call app records, its playback is music like any other.
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"tap", "tap", "typec"}); }))
      << testing::PrintToString(streamSinks());
  auto callRecord = pacat(daemon.serverAddress(), {"--record", "--device=microphone", "/dev/null"}, callApp);
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"tap", "typec", "typec"}); }))
      << testing::PrintToString(streamSinks());

  main.run([&] { return controller->setKeepsCallsDirect(false), 0; });
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"tap", "tap", "tap"}); }))
      << testing::PrintToString(streamSinks());
}

// A stream the user sent to another output keeps playing there: only the target's streams go
// through the bridge.
TEST_P(LinuxAudioServerTest, AStreamOnAnotherOutputStaysThere) {
  ASSERT_TRUE(inspector->waitForConnection(kConnectTimeout));
  ASSERT_TRUE(inspector->loadModule("module-null-sink", "sink_name=headphones"));
  auto elsewhere = pacat(daemon.serverAddress(), {"--playback", "--device=headphones", "/dev/zero"});
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  // The pass that moves the tone onto the tap has decided on every stream.
  ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"headphones", "tap"}); }))
      << testing::PrintToString(streamSinks());
  EXPECT_FALSE(main.waitUntil([&] { return streamSinks() != withTheBridge({"headphones", "tap"}); }, 1.0));
}

// A tap of ours left by a killed run (marked with a process id that is gone) is removed at the
// next start and its stream put back; a sink that only looks like one is left alone.
TEST_P(LinuxAudioServerTest, ATapLeftByAKilledRunIsRemovedAtStart) {
  ASSERT_TRUE(inspector->waitForConnection(kConnectTimeout));
  test_support::ChildProcess::Options gone;
  gone.argv = {"/bin/true"};
  pid_t deadPid = 0;
  {
    test_support::ChildProcess process(gone);
    deadPid = process.pid();
    process.stop();
  }
  ASSERT_TRUE(inspector->loadModule(
      "module-null-sink", "sink_name=com.tovarek.quorrel.tap.LEFTOVER rate=48000 channels=2 format=float32le "
                          "sink_properties=\"device.description='Quorrel Volume Tap' " +
                              std::string(kTapOwnerProperty) + "=" + std::to_string(deadPid) + "\""));
  ASSERT_TRUE(inspector->loadModule("module-null-sink",
                                    "sink_name=lookalike sink_properties=\"device.description='Quorrel Volume Tap'\""));
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude,
                                               "com.tovarek.quorrel.tap.LEFTOVER");
  ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == std::vector<std::string>{"tap"}; }));
  // With the bridge off nothing of ours is built, so what the start leaves is what it cleaned.
  settings.setValue(kAudioEnabledKey, false);
  startController();
  EXPECT_TRUE(main.waitUntil([&] { return streamSinks() == std::vector<std::string>{"typec"} && !hasOwnSink(); }));
  const auto sinks = inspector->sinks();
  EXPECT_TRUE(std::any_of(sinks.begin(), sinks.end(), [](const PulseSink& s) { return s.name == "lookalike"; }));
}

// With nothing playing the bridge idles (on PulseAudio both its streams corked, on PipeWire its
// node gone from the graph); the next sound wakes it. The stream starts on the target and is
// moved onto the tap, and the server loses a few ms of it in the move (up to 5 ms seen on
// PulseAudio's null sinks); of its first 50 ms at least 40 arrive, in order, and from then on the
// tone arrives whole.
TEST_P(LinuxAudioServerTest, IdleBridgeWakesForTheNextSound) {
  constexpr std::int64_t kFirst50Ms = test_support::kToneRate / 20;
  constexpr std::int64_t kAllowedLoss = test_support::kToneRate / 100;
  settings.setValue(kAudioVolumeKey, 1.0);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  ASSERT_TRUE(main.waitUntil([&] { return audio->bridgeStatistics().idle; }));
  const bool pipewire = kind == test_support::SoundServerKind::pipewire;
  // Nothing of the idle bridge is left for PipeWire to schedule.
  if (pipewire) {
    EXPECT_FALSE(daemon.graphHasNode(kBridgeNode));
  }

  // The tone starts once the recorder hears the silent bridge.
  const auto recording = recordTargetAsTheToneStarts(2.0);
  ASSERT_TRUE(recording);
  EXPECT_FALSE(audio->bridgeStatistics().idle);
  if (pipewire) {
    EXPECT_TRUE(daemon.graphHasNode(kBridgeNode));
  }
  // Which of the tone's samples were heard, in order (pauses left out): each heard sample is
  // found a little after the one before.
  std::vector<float> heard;
  std::copy_if(recording->begin(), recording->end(), std::back_inserter(heard), [](float v) { return v != 0.0f; });
  std::int64_t position = 0;
  std::int64_t covered = 0;
  bool inOrder = true;
  for (float sample : heard) {
    std::int64_t next = position;
    while (next < position + test_support::kTonePeriodFrames / 2 && test_support::toneSample(kToneAmplitude, next) != sample) ++next;
    if (test_support::toneSample(kToneAmplitude, next) != sample) {
      inOrder = false;
      break;
    }
    position = next + 1;
    covered += next < kFirst50Ms;
    if (position >= kFirst50Ms + test_support::kToneRate / 2) break;
  }
  EXPECT_TRUE(inOrder);
  EXPECT_GE(covered, kFirst50Ms - kAllowedLoss);
  EXPECT_GE(position, kFirst50Ms + test_support::kToneRate / 2);
}

// A sound that wakes the idle bridge of a muted output is never heard: not while the bridge is
// being built again, not when it carries the sound.
TEST_P(LinuxAudioServerTest, ASoundThatWakesTheIdleBridgeKeepsItsMute) {
  settings.setValue(kAudioVolumeKey, 1.0);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  main.run([&] { return controller->setMuted(true), 0; });
  // A stream that played once, so that the bridge has carried the tap before it idles.
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  ASSERT_TRUE(main.waitUntil([&] { return !audio->bridgeStatistics().idle && streamSinks() == withTheBridge({"tap"}); }));
  tone.reset();
  ASSERT_TRUE(main.waitUntil([&] { return audio->bridgeStatistics().idle; }));

  const auto recording = recordTargetAsTheToneStarts(1.5);
  ASSERT_TRUE(recording);
  EXPECT_FALSE(audio->bridgeStatistics().idle);
  const float loudest = std::accumulate(recording->begin(), recording->end(), 0.0f,
                                        [](float m, float v) { return std::max(m, std::fabs(v)); });
  EXPECT_EQ(loudest, 0.0f);
}

// A steady tone through the bridge at full volume: every window at the tone's level and no
// discontinuity the direct path does not have over the same ten seconds.
TEST_P(LinuxAudioServerTest, BridgeAddsNoDiscontinuityToASteadyTone) {
  constexpr double kSeconds = 10.0;
  ASSERT_NO_FATAL_FAILURE(playToneBridgedAndDirect());
  auto directRecording = std::async(std::launch::async, [&] {
    return test_support::captureTone(daemon.serverAddress(), "second.monitor", kSeconds, kToneAmplitude, 0.5);
  });
  const auto bridged = test_support::captureTone(daemon.serverAddress(), "typec.monitor", kSeconds, kToneAmplitude, 0.5);
  const auto direct = directRecording.get();
  ASSERT_TRUE(bridged.recorded);
  ASSERT_TRUE(direct.recorded);
  EXPECT_LE(bridged.discontinuities, direct.discontinuities);
  EXPECT_LT(test_support::worstWindowError(bridged.windowRms, kToneAmplitude / std::sqrt(2.0)), kRmsTolerance);
  const auto stats = audio->bridgeStatistics();
  EXPECT_EQ(stats.underruns, 0u) << "fill " << stats.meanFillSeconds << " target " << stats.targetFillSeconds
                                 << " rate " << stats.rate << " idle " << stats.idlePeriods << " drops " << stats.drops << " overflows "
                                 << stats.overflows;
}

// A server that stops for a while (the machine swapped, or the server was not scheduled) costs
// the bridge no more than the direct path: both paths hear the gap, and the bridge's playback,
// which ran dry, goes on at its pace with what is still in time instead of waiting to refill
// (which adds a gap of its own) or queueing the backlog behind the gap and flushing it later.
// (PipeWire, stopped whole with its session manager, loses a varying number of cycles on every
// stream, so this compares on PulseAudio.)
TEST_F(LinuxAudioTest, AStalledServerCostsTheBridgeNoMoreThanTheDirectPath) {
  constexpr double kSeconds = 4.0;
  constexpr auto kBeforeStall = std::chrono::milliseconds(2000);
  constexpr auto kStall = std::chrono::milliseconds(150);
  ASSERT_NO_FATAL_FAILURE(playToneBridgedAndDirect());
  auto directRecording = std::async(std::launch::async, [&] {
    return test_support::captureTone(daemon.serverAddress(), "second.monitor", kSeconds, kToneAmplitude, 0.5);
  });
  auto stall = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(kBeforeStall);
    const auto before = pulseCarrier().monitorPlaybackStats();
    const auto pids = daemon.serverPids();
    for (pid_t pid : pids) ::kill(pid, SIGSTOP);
    std::this_thread::sleep_for(kStall);
    for (pid_t pid : pids) ::kill(pid, SIGCONT);
    return before;
  });
  const auto bridged = test_support::captureTone(daemon.serverAddress(), "typec.monitor", kSeconds, kToneAmplitude, 0.5);
  const auto direct = directRecording.get();
  const auto before = stall.get();
  ASSERT_TRUE(bridged.recorded);
  ASSERT_TRUE(direct.recorded);
  EXPECT_LE(bridged.discontinuities, direct.discontinuities)
      << "underruns " << pulseCarrier().monitorPlaybackStats().underruns;
  const auto after = pulseCarrier().monitorPlaybackStats();
  EXPECT_EQ(after.flushes, before.flushes);
}

// At volume 1.0 without boost the target receives the very samples the player wrote: the
// recording matches the tone bit for bit at one alignment, on the direct path and through the
// bridge.
TEST_P(LinuxAudioServerTest, UnityGainIsBitExact) {
  constexpr double kSeconds = 2.0;
  const auto bitExact = [&] {
    const auto samples = test_support::recordSource(daemon.serverAddress(), "typec.monitor", kSeconds, 0.5);
    if (!samples || samples->empty()) return false;
    for (int offset = 0; offset < test_support::kTonePeriodFrames; ++offset) {
      bool equal = true;
      for (std::size_t i = 0; i < samples->size() && equal; ++i) {
        equal = std::bit_cast<std::uint32_t>((*samples)[i]) ==
                std::bit_cast<std::uint32_t>(test_support::toneSample(kToneAmplitude, offset + static_cast<std::int64_t>(i)));
      }
      if (equal) return true;
    }
    return false;
  };
  tone = std::make_unique<test_support::TonePlayer>(daemon.serverAddress(), kToneAmplitude);
  ASSERT_TRUE(main.waitUntil([&] { return tone->started(); }));
  EXPECT_TRUE(bitExact());
  settings.setValue(kAudioVolumeKey, 1.0);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"tap"}); }));
  EXPECT_TRUE(bitExact());
}

// One program plays two tones with a buffer of 5, 40 or 200 ms, as players with small and large
// buffers do: the reference as a call, which stays on TYPE C, and the other through the bridge,
// recorded together on TYPE C and read in blocks. The bridge adds no gap and no jump that the
// direct tone does not have, and its delay behind the direct tone stays within 2 ms of its median
// over the whole run.
class BridgeAgainstDirectTest
    : public LinuxAudioTest,
      public ::testing::WithParamInterface<std::tuple<test_support::SoundServerKind, double>> {
 protected:
  BridgeAgainstDirectTest() : LinuxAudioTest({carrierFor(std::get<0>(GetParam())), std::get<0>(GetParam())}) {}
};

TEST_P(BridgeAgainstDirectTest, NoGapAndAFlatDelayForAnyClientBuffer) {
  constexpr double kSeconds = 20.0;
  constexpr float kLevel = 0.4f;
  constexpr double kFlatSeconds = 0.002;
  const double buffer = std::get<1>(GetParam());
  test_support::DualTonePlayer player(daemon.serverAddress(), kLevel, buffer);
  ASSERT_TRUE(main.waitUntil([&] { return player.started(); }));
  settings.setValue(kAudioVolumeKey, 1.0);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("TYPE C")));
  ASSERT_TRUE(main.waitUntil([&] { return streamSinks() == withTheBridge({"tap", "typec"}); }))
      << testing::PrintToString(streamSinks());
  const auto samples = test_support::recordSource(daemon.serverAddress(), "typec.monitor", kSeconds, 0.5);
  ASSERT_TRUE(samples);
  const auto analysis = test_support::analyseDualTone(*samples, kLevel);
  const auto stats = audio->bridgeStatistics();
  const std::string context = "underruns " + std::to_string(stats.underruns) + " drops " + std::to_string(stats.drops);
  EXPECT_LE(analysis.bridgedGaps, analysis.directGaps) << context;
  EXPECT_LE(analysis.bridgedJumps, analysis.directJumps) << context;
  ASSERT_GE(analysis.latencies.size(), static_cast<std::size_t>(kSeconds) - 2);
  std::vector<double> sorted = analysis.latencies;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  EXPECT_LT(sorted.back() - median, kFlatSeconds) << testing::PrintToString(analysis.latencies) << context;
  EXPECT_LT(median - sorted.front(), kFlatSeconds) << testing::PrintToString(analysis.latencies) << context;
}

// An output on a clock of its own that no flag tells of: a pipe whose far end reads 0.1 % faster
// or slower than the tap's clock (as a network or Bluetooth sink does). The bridge follows it:
// after it has settled, the tone arrives without a gap or a skip of audio, and its delay stays
// within 2 ms of its median.
class PipeOutputClockTest : public LinuxAudioTest, public ::testing::WithParamInterface<double> {};

TEST_P(PipeOutputClockTest, TheBridgeFollowsTheClockOfAPipeOutput) {
  constexpr double kSettleSeconds = 15.0;
  constexpr double kSeconds = 30.0;
  constexpr float kLevel = 0.4f;
  constexpr double kFlatSeconds = 0.002;
  const double readRate = 48000.0 * GetParam();
  test_support::TemporaryDirectory folder("quorrel-pipe-output");
  const std::string fifo = folder.path() + "/output";
  daemon.pactl({"load-module", "module-pipe-sink", "file=" + fifo, "sink_name=pipe", "format=float32le", "rate=48000",
                "channels=2", "sink_properties=device.description=Pipe"});
  test_support::PacedPipeReader reader(fifo, readRate);
  daemon.setDefaultSink("pipe");
  test_support::DualTonePlayer player(daemon.serverAddress(), kLevel, 0.04, test_support::DualTonePlayer::Streams::bridgedOnly);
  ASSERT_TRUE(main.waitUntil([&] { return player.started(); }));
  settings.setValue(kAudioVolumeKey, 1.0);
  startController();
  ASSERT_TRUE(waitForStatus(AudioTapStatus::activeDriverless("Pipe")));
  const auto readFor = [&](double seconds) {
    const std::int64_t until = reader.framesRead() + static_cast<std::int64_t>(seconds * readRate);
    return main.waitUntil([&] { return reader.framesRead() >= until || reader.failed(); }, seconds + 10);
  };
  ASSERT_TRUE(readFor(kSettleSeconds));
  const std::int64_t from = reader.framesRead();
  ASSERT_TRUE(readFor(kSeconds));
  ASSERT_FALSE(reader.failed());
  const auto analysis = test_support::analyseDualTone(reader.samplesFrom(from), kLevel, readRate);
  const auto stats = pulseCarrier().monitorPlaybackStats();
  const std::string context = "underruns " + std::to_string(stats.underruns) + " flushes " + std::to_string(stats.flushes) +
 " trims " + std::to_string(stats.trims) + " rate " + std::to_string(stats.rate);
  // Followed by its rate, the tone's phase drifts as the steering goes; a skip is either a gap
  // heard or one of the bridge's own skips of audio.
  EXPECT_EQ(analysis.bridgedGaps, 0) << context;
  EXPECT_EQ(stats.underruns + stats.flushes + stats.trims, 0u) << context;
  // The marks were written a second apart on the tap's clock; read on the pipe's, each one's
  // distance from a whole second is the delay's change since the first.
  const auto& marks = analysis.bridgedMarks;
  ASSERT_GE(marks.size(), static_cast<std::size_t>(kSeconds) - 2) << context;
  std::vector<double> delays;
  for (double mark : marks) {
    const double seconds = (mark - marks.front()) / readRate;
    delays.push_back(seconds - std::round(seconds));
  }
  std::vector<double> sorted = delays;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  EXPECT_LT(sorted.back() - median, kFlatSeconds) << testing::PrintToString(delays) << context;
  EXPECT_LT(median - sorted.front(), kFlatSeconds) << testing::PrintToString(delays) << context;
}

INSTANTIATE_TEST_SUITE_P(FastAndSlow, PipeOutputClockTest, ::testing::Values(1.001, 0.999),
                         [](const auto& info) { return info.param > 1 ? std::string("Fast") : std::string("Slow"); });

INSTANTIATE_TEST_SUITE_P(
    ServersAndBuffers, BridgeAgainstDirectTest,
    ::testing::Combine(::testing::Values(test_support::SoundServerKind::pulseaudio, test_support::SoundServerKind::pipewire),
                       ::testing::Values(0.005, 0.04, 0.2)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == test_support::SoundServerKind::pulseaudio ? "PulseAudio" : "PipeWire") +
             "_" + std::to_string(static_cast<int>(std::get<1>(info.param) * 1000)) + "ms";
    });

INSTANTIATE_TEST_SUITE_P(Servers, LinuxAudioServerTest, ::testing::ValuesIn(kCarriersOnServers),
                         [](const auto& info) { return caseName(info.param); });

}  // namespace
}  // namespace quorrel::linux_backend
