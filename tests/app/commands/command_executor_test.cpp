#include "app/commands/command_executor.h"
#include "app/commands/status_report.h"

#include <gtest/gtest.h>

#include "services/app_language.h"
#include "composition/app_controllers.h"
#include "base/json.h"
#include "audio/audio_tap_controller.h"
#include "display/display_controller.h"
#include "display/gamma_ramp.h"
#include "display/night_light_controller.h"
#include "platform/sim/display/sim_display_scenarios.h"
#include "support/recording_level_indicator.h"
#include "support/sim_fixture.h"

namespace quorrel::commands {
namespace {

using Verb = Command::Verb;
using namespace platform;

// A laptop with the 5K panel on its JRY board, whose speakers have no volume of their own; the
// key tap and the commands see the same machine.
class CommandExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scenario = sim::addLaptopWithJRYBoard(sim.sim, true);
    sim.sim.eventTaps.setTrusted(true);
    sim.sim.audio.setDefaultOutput(sim.sim.audio.addDevice(sim::SimAudioDeviceEntry::typeCMonitor()));
    controllers.create();
    executor.emplace(CommandExecutor::Targets{*controllers.display(), *controllers.audio(),
                                              *controllers.ownVolumeKeys(), routingBox,
                                              sim.sim.windowing, [this] { ++popoverOpened; }, language,
                                              *controllers.nightLight()});
    sim.dispatch.runUntilIdle();
    pointAt(1);
  }

  // Puts the pointer on the screen with this index (0 the laptop, 1 the 5K panel).
  void pointAt(std::size_t screen) {
    const platform::ScreenInfo info = sim.sim.windowing.screens().at(screen);
    sim.sim.windowing.setMouseLocation(Point{info.frame.midX(), info.frame.midY()});
  }
  // Presses the key as the tap sees it, with the pointer where it is.
  void pressKey(std::uint32_t keyCode, bool fine = false) {
    const platform::ScreenInfo main = sim.sim.windowing.screens().front();
    const Point pointer = sim.sim.windowing.mouseLocation();
    sim.sim.eventTaps.inject(platform::auxiliaryKeyEvent(
        keyCode, true, fine ? platform::kEventFlagMaskAlternate | platform::kEventFlagMaskShift : 0,
        Point{pointer.x, main.frame.maxY() - pointer.y}));
    sim.dispatch.runUntilIdle();
  }
  CommandExecutor::Outcome run(const Command& command) {
    auto outcome = executor->run(command);
    sim.dispatch.runUntilIdle();
    return outcome;
  }
  std::vector<double> levels() {
    std::vector<double> result;
    for (const ManagedDisplay& d : controllers.display()->displays()) result.push_back(d.brightness);
    return result;
  }

  test_support::SimFixture sim;
  AppLanguage language{sim.sim.settings, sim.sim.system};
  AtomicRoutingBox routingBox;
  test_support::RecordingLevelIndicator indicator;
  AppControllers controllers{{sim.platform(), routingBox, indicator, language}};
  int popoverOpened = 0;
  std::optional<CommandExecutor> executor;
  sim::LaptopWithJRYBoard scenario;
};

TEST_F(CommandExecutorTest, BrightnessAndVolumeCommandsTakeTheKeysStepsAndIndicator) {
  struct Case {
    const char* what;
    Command command;
    std::uint32_t key;
    bool fine;
  };
  const Case cases[] = {
      {"brightness down", makeCommand(Verb::brightnessDown), kKeyTypeBrightnessDown, false},
      {"brightness up, fine", makeCommand(Verb::brightnessUp, true), kKeyTypeBrightnessUp, true},
      {"volume down", makeCommand(Verb::volumeDown), kKeyTypeSoundDown, false},
      {"volume up, fine", makeCommand(Verb::volumeUp, true), kKeyTypeSoundUp, true},
      {"mute", makeCommand(Verb::volumeMute), kKeyTypeMute, false},
  };
  for (const Case& c : cases) {
    const auto levelsBefore = levels();
    const double volumeBefore = controllers.audio()->volume();
    const bool mutedBefore = controllers.audio()->isMuted();
    pressKey(c.key, c.fine);
    const auto levelsByKey = levels();
    const double volumeByKey = controllers.audio()->volume();
    const bool mutedByKey = controllers.audio()->isMuted();
    const test_support::RecordingLevelIndicator::Call keyIndicator = indicator.calls.back();

    // Back to where the key started, then the command.
    for (std::size_t i = 0; i < levelsBefore.size(); ++i) {
      controllers.display()->setBrightness(controllers.display()->displays()[i].id, levelsBefore[i], false);
    }
    controllers.audio()->setVolume(volumeBefore, false);
    if (controllers.audio()->isMuted() != mutedBefore) controllers.audio()->toggleMute(false);
    const std::size_t callsBefore = indicator.calls.size();
    const CommandExecutor::Outcome outcome = run(c.command);

    EXPECT_TRUE(outcome.done) << c.what << ": " << outcome.text;
    EXPECT_EQ(levels(), levelsByKey) << c.what;
    EXPECT_DOUBLE_EQ(controllers.audio()->volume(), volumeByKey) << c.what;
    EXPECT_EQ(controllers.audio()->isMuted(), mutedByKey) << c.what;
    ASSERT_EQ(indicator.calls.size(), callsBefore + 1) << c.what;
    EXPECT_EQ(indicator.calls.back().kind, keyIndicator.kind) << c.what;
    EXPECT_EQ(indicator.calls.back().subtitle, keyIndicator.subtitle) << c.what;
    EXPECT_DOUBLE_EQ(indicator.calls.back().value, keyIndicator.value) << c.what;
  }
}

TEST_F(CommandExecutorTest, WhereTheKeyWouldGoToTheSystemTheCommandStepsTheBuiltInPanelAsTheSystemWould) {
  pointAt(0);  // The built-in panel: the tap leaves its keys to the system.
  const auto before = levels();
  ASSERT_EQ(before.size(), 2u);
  const CommandExecutor::Outcome onBuiltIn = run(makeCommand(Verb::brightnessDown));
  EXPECT_TRUE(onBuiltIn.done) << onBuiltIn.text;
  EXPECT_DOUBLE_EQ(levels()[0], before[0]);  // The 5K panel, listed first, keeps its level.
  EXPECT_NEAR(levels()[1], before[1] - DisplayController::kKeyStep, 1e-6);
  EXPECT_NEAR(*sim.sim.displays.backlightLevel(scenario.builtIn), before[1] - DisplayController::kKeyStep, 1e-6);
  ASSERT_EQ(indicator.calls.size(), 1u);
  EXPECT_EQ(indicator.calls.back().subtitle, "Built-in Retina Display");

  // With --all the step goes to every display, each from its own level.
  const auto beforeAll = levels();
  const CommandExecutor::Outcome all = run(makeCommand(Verb::brightnessDown, false, true));
  EXPECT_TRUE(all.done) << all.text;
  for (std::size_t i = 0; i < beforeAll.size(); ++i) {
    EXPECT_NEAR(levels()[i], beforeAll[i] - DisplayController::kKeyStep, 1e-6) << i;
  }
  ASSERT_EQ(indicator.calls.size(), 2u);
  EXPECT_EQ(indicator.calls.back().subtitle, "All Displays");
}

TEST_F(CommandExecutorTest, AStepTheSystemRefusesFailsSaysWhyInTheLanguageAndStatusTellsIt) {
  ASSERT_TRUE(language.isEnglish());
  sim.sim.displays.setColoursHeldElsewhere(scenario.board, true);
  const CommandExecutor::Outcome refused = run(makeCommand(Verb::brightnessDown));
  EXPECT_FALSE(refused.done);
  EXPECT_EQ(refused.text, "Another program controls the colours of 5K iMac Display \u2014 a night-light tool?"
            " Quorrel\u2019s own night light can take its place: the Night Light row, or quorrel night-light on.\n");
  EXPECT_TRUE(indicator.calls.empty()) << "the indicator showed a level that was not applied";
  const std::string status = run(makeCommand(Verb::status)).text;
  EXPECT_EQ(status.substr(0, status.find('\n') + 1),
            "5K iMac Display: 94% (Smooth Gamma) \u2014 cannot be dimmed now. Another program controls the colours "
            "of 5K iMac Display \u2014 a night-light tool?"
            " Quorrel\u2019s own night light can take its place: the Night Light row, or quorrel night-light on.\n");
  const auto document = json::parse(run(makeCommand(Verb::status, false, false, true)).text);
  ASSERT_TRUE(document);
  const json::Array& displays = *document->as<json::Object>()->at("displays").as<json::Array>();
  const json::Object& board = *displays[0].as<json::Object>();
  EXPECT_EQ(board.at("applied"), json::Value(false));
  EXPECT_EQ(board.at("problem"), json::Value("coloursHeldElsewhere"));
  // The built-in panel's backlight was never refused.
  const json::Object& panel = *displays[1].as<json::Object>();
  EXPECT_EQ(panel.at("applied"), json::Value(true));
  EXPECT_EQ(panel.count("problem"), 0u);

  language.toggle();
  EXPECT_EQ(run(makeCommand(Verb::brightnessDown)).text,
            "Ein anderes Programm steuert die Farben von 5K iMac Display \u2013 ein Nachtlicht-Programm?"
            " Das Nachtlicht von Quorrel kann es ersetzen: die Zeile \u201eNachtlicht\u201c oder quorrel night-light on.\n");

  // The other program lets go: the level asked for comes back by itself, and the next step works.
  sim.sim.displays.setColoursHeldElsewhere(scenario.board, false);
  sim.dispatch.advance(DisplayController::kRefusedDimmingRetryDelay);
  const auto table = sim.sim.displays.transferTable(scenario.board);
  const TransferTable asked = makeGammaRamp(levels()[0], true);
  ASSERT_TRUE(table) << "the level asked for did not come back";
  EXPECT_EQ(table->red, std::vector<float>(asked.begin(), asked.end()));
  const CommandExecutor::Outcome again = run(makeCommand(Verb::brightnessDown));
  EXPECT_TRUE(again.done) << again.text;
  EXPECT_EQ(indicator.calls.size(), 1u);
}

TEST_F(CommandExecutorTest, WithoutADisplayWhoseBrightnessItSetsTheCommandSaysSo) {
  sim.sim.displays.removeDisplay(scenario.board);
  sim.sim.displays.removeDisplay(scenario.builtIn);
  controllers.display()->refreshDisplays();
  sim.dispatch.runUntilIdle();
  ASSERT_TRUE(levels().empty());
  const CommandExecutor::Outcome outcome = run(makeCommand(Verb::brightnessUp));
  EXPECT_FALSE(outcome.done);
  EXPECT_NE(outcome.text.find("no external display and no built-in backlight"), std::string::npos) << outcome.text;
}

TEST_F(CommandExecutorTest, VolumeCommandsOnAnOutputWithItsOwnVolumeStepThatVolume) {
  const platform::AudioObjectID speakers = sim.sim.audio.addDevice(sim::SimAudioDeviceEntry::builtInSpeakers());
  sim.sim.audio.setDefaultOutput(speakers);
  sim.dispatch.advance(1.0);
  ASSERT_FALSE(routingBox.current().isControllingVolume);
  const double bridgeVolume = controllers.audio()->volume();
  struct Case {
    const char* what;
    Command command;
    platform::OwnVolume before;
    platform::OwnVolume after;
    HUDKind shown;
    const char* line;
  };
  const Case cases[] = {
      {"up", makeCommand(Verb::volumeUp), {0.5, false}, {0.5625, false}, HUDKind::volume,
       "Audio: MacBook Pro Speakers at 56% (its own volume)\n"},
      {"down, fine", makeCommand(Verb::volumeDown, true), {0.5, false}, {0.484375, false}, HUDKind::volume,
       "Audio: MacBook Pro Speakers at 48% (its own volume)\n"},
      {"up at the top", makeCommand(Verb::volumeUp), {0.98, false}, {1.0, false}, HUDKind::volume,
       "Audio: MacBook Pro Speakers at 100% (its own volume)\n"},
      {"down to silence mutes", makeCommand(Verb::volumeDown), {0.05, false}, {0.0, true}, HUDKind::mute,
       "Audio: MacBook Pro Speakers muted (its own volume)\n"},
      {"up from muted starts at silence", makeCommand(Verb::volumeUp), {0.7, true}, {0.0625, false},
       HUDKind::volume, "Audio: MacBook Pro Speakers at 6% (its own volume)\n"},
      {"mute toggles on", makeCommand(Verb::volumeMute), {0.7, false}, {0.7, true}, HUDKind::mute,
       "Audio: MacBook Pro Speakers muted (its own volume)\n"},
      {"mute toggles off", makeCommand(Verb::volumeMute), {0.7, true}, {0.7, false}, HUDKind::volume,
       "Audio: MacBook Pro Speakers at 70% (its own volume)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(sim.sim.audio.setOwnVolume(speakers, c.before), platform::kAudioSuccess);
    indicator.calls.clear();
    const CommandExecutor::Outcome outcome = run(c.command);
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.text, c.line);
    const platform::OwnVolume after = *sim.sim.audio.ownVolumeOf(speakers);
    EXPECT_NEAR(after.level, c.after.level, 1e-9);
    EXPECT_EQ(after.muted, c.after.muted);
    ASSERT_EQ(indicator.calls.size(), 1u);
    EXPECT_EQ(indicator.calls[0].kind, c.shown);
    EXPECT_EQ(indicator.calls[0].subtitle, "MacBook Pro Speakers");
    EXPECT_NEAR(indicator.calls[0].value, c.shown == HUDKind::mute ? 0.0 : c.after.level, 1e-9);
  }
  // The bridge's own volume is not touched.
  EXPECT_DOUBLE_EQ(controllers.audio()->volume(), bridgeVolume);

  // A refusal of the sound server is no success and shows nothing.
  sim.sim.audio.setOwnVolumeStatus(sim::kSimBadObject);
  indicator.calls.clear();
  const CommandExecutor::Outcome refused = run(makeCommand(Verb::volumeUp));
  EXPECT_FALSE(refused.done);
  EXPECT_EQ(refused.text, "The sound server did not set the volume of MacBook Pro Speakers.\n");
  EXPECT_TRUE(indicator.calls.empty());
}

TEST_F(CommandExecutorTest, StatusAndPopover) {
  controllers.audio()->setVolume(0.5, false);
  EXPECT_EQ(run(makeCommand(Verb::status)).text,
            "5K iMac Display: 100% (Smooth Gamma)\n"
            "Built-in Retina Display: 80% (Built-in)\n"
            "Audio: TYPE C at 50% (Quorrel's volume)\n");
  const std::string jsonText = run(makeCommand(Verb::status, false, false, true)).text;
  const auto document = json::parse(jsonText);
  ASSERT_TRUE(document);
  // The backlight's level is read back as a float; it prints as 0.8, without the float's noise.
  EXPECT_NE(jsonText.find("\"brightness\":0.8,"), std::string::npos) << jsonText;
  const json::Object& audio = *document->as<json::Object>()->at("audio").as<json::Object>();
  EXPECT_EQ(audio.at("state"), json::Value("active"));
  EXPECT_EQ(audio.at("output"), json::Value("TYPE C"));
  EXPECT_EQ(audio.at("volume"), json::Value(0.5));
  const json::Array& displays = *document->as<json::Object>()->at("displays").as<json::Array>();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[1].as<json::Object>()->at("brightness"), json::Value(0.8));

  EXPECT_TRUE(run(makeCommand(Verb::popover)).done);
  EXPECT_EQ(popoverOpened, 1);
}

TEST(StatusReportTest, AMonitorThatIsNotAnsweringIsNotReportedAsHavingTakenItsLevel) {
  ManagedDisplay dell;
  dell.id = 7;
  dell.name = "DELL U2720Q";
  dell.mode = BrightnessMode::hardwareDDC;
  dell.brightness = 0.45;
  for (const bool notAnswering : {false, true}) {
    dell.ddcNotAnswering = notAnswering;
    EXPECT_EQ(displayLines({dell}), notAnswering ? "DELL U2720Q: 45% (Hardware DDC/CI, not answering)\n"
                                                 : "DELL U2720Q: 45% (Hardware DDC/CI)\n");
    const auto document = json::parse(statusJson(StatusReport{{dell}, {}, 0, false}));
    ASSERT_TRUE(document);
    const json::Object& entry =
        *document->as<json::Object>()->at("displays").as<json::Array>()->at(0).as<json::Object>();
    EXPECT_EQ(entry.at("answering"), json::Value(!notAnswering));
  }
}

TEST_F(CommandExecutorTest, NightLightCommandsTurnItOnAndOffAndSayWhatItDoes) {
  EXPECT_EQ(run(makeCommand(Verb::nightLightStatus)).text, "Night light: off\n");
  const CommandExecutor::Outcome on = run(makeCommand(Verb::nightLightOn));
  EXPECT_TRUE(on.done);
  EXPECT_EQ(on.text, "Night light: on, 4000 K\n");
  EXPECT_EQ(sim.sim.settings.stringValue(NightLightController::kModeKey), "on");
  // The schedule's line names its times, the temperature now and the next change on the local clock.
  sim.sim.wallClock.setUtcOffset(3600);
  ASSERT_EQ(controllers.nightLight()->setTimes("22:00", "06:30"), NightLightController::Outcome::applied);
  ASSERT_EQ(controllers.nightLight()->setMode(NightSchedule::Mode::fixedTimes), NightLightController::Outcome::applied);
  EXPECT_EQ(run(makeCommand(Verb::nightLightStatus)).text,
            "Night light: 22:00 to 06:30, now 6500 K, next change at 22:00\n");
  EXPECT_EQ(run(makeCommand(Verb::nightLightOff)).text, "Night light: off\n");
}

TEST_F(CommandExecutorTest, NightLightSettingsAreCheckedAndARefusalChangesNothing) {
  const auto with = [](Verb verb, std::vector<std::string> values) {
    Command command = makeCommand(verb);
    command.values = std::move(values);
    return command;
  };
  struct Refusal {
    Command command;
    const char* text;
  };
  const Refusal refusals[] = {
      {with(Verb::nightLightTemperature, {"900"}),
       "The night temperature is a number of kelvin from 1000 to 6500; \u201C900\u201D is not.\n"},
      {with(Verb::nightLightTemperature, {"4000,5"}),
       "The night temperature is a number of kelvin from 1000 to 6500; \u201C4000,5\u201D is not.\n"},
      {with(Verb::nightLightSun, {"95", "10"}),
       "The position is a latitude from -90 to 90 (north) and a longitude from -180 to 180 (east); "
       "\u201C95 10\u201D is not.\n"},
      {with(Verb::nightLightSun, {"nan", "10"}),
       "The position is a latitude from -90 to 90 (north) and a longitude from -180 to 180 (east); "
       "\u201Cnan 10\u201D is not.\n"},
      {with(Verb::nightLightTimes, {"22:00", "22:00"}),
       "The times are a start and a different end of the night, each as HH:MM; \u201C22:00 22:00\u201D is not.\n"},
      {with(Verb::nightLightTransition, {"-5"}),
       "The transition is a number of minutes from 0 to 180; \u201C-5\u201D is not.\n"},
  };
  const std::optional<platform::SettingValue> storedMode = sim.sim.settings.value(NightLightController::kModeKey);
  for (const Refusal& r : refusals) {
    const CommandExecutor::Outcome outcome = run(r.command);
    EXPECT_FALSE(outcome.done) << r.text;
    EXPECT_EQ(outcome.text, r.text);
  }
  EXPECT_EQ(sim.sim.settings.value(NightLightController::kModeKey), storedMode) << "nothing was stored";
  EXPECT_EQ(controllers.nightLight()->schedule().nightKelvin, 4000);

  EXPECT_EQ(run(with(Verb::nightLightTemperature, {"3400"})).text, "Night light: off\n");
  const CommandExecutor::Outcome sun = run(with(Verb::nightLightSun, {"-33.8688", "151.2093"}));
  EXPECT_TRUE(sun.done);
  EXPECT_EQ(sun.text.rfind("Night light: sunset to sunrise at -33.87, 151.21, now ", 0), 0u) << sun.text;
  EXPECT_EQ(controllers.nightLight()->schedule().nightKelvin, 3400);
  EXPECT_EQ(run(with(Verb::nightLightTimes, {"23:15", "06:00"})).text.rfind("Night light: 23:15 to 06:00", 0), 0u);
  EXPECT_TRUE(run(with(Verb::nightLightTransition, {"0"})).done);
  EXPECT_EQ(controllers.nightLight()->schedule().transitionSeconds, 0);
}

}  // namespace
}  // namespace quorrel::commands
