#include "ui/audio_section.h"

#include <gtest/gtest.h>

#include "popover_fixture.h"

namespace quorrel::ui {
namespace {

using DeviceEntry = sim::SimAudioDeviceEntry;
using Kind = AudioTapStatus::Kind;

struct AudioSectionTest : ::testing::Test, test_support::PopoverFixture {
  // The 5K panel's speakers (no hardware volume) as default output beside the laptop speakers.
  platform::AudioObjectID plugTypeCAsDefault() {
    sim.audio.addDevice(DeviceEntry::builtInSpeakers());
    const auto typeC = sim.audio.addDevice(DeviceEntry::typeCMonitor());
    sim.audio.setDefaultOutput(typeC);
    return typeC;
  }
  AudioSection section() { return popover->audio(); }
  // The section over the controller's facts as they are, changed by `change`.
  template <class Change>
  AudioSection sectionWith(Change change) {
    AudioFacts facts = audioFacts(*audio);
    change(facts);
    return makeAudioSection(facts, *language, sim.system.desktopConventions());
  }
};

struct StatusCase {
  Kind kind;
  const char* englishBadge;
  const char* germanBadge;
  Color color;
  bool semibold;
};

TEST_F(AudioSectionTest, StatusBadgeByStatusInBothLanguages) {
  startPopover();
  const StatusCase cases[] = {
      {Kind::starting, "Starting…", "Startet…", {ColorRole::cyan}, true},
      {Kind::activeDriverless, "Active · Driverless", "Aktiv · Treiberfrei", {ColorRole::green}, true},
      {Kind::error, "Error", "Fehler", {ColorRole::red}, true},
      {Kind::idleNativeVolume, "Standby", "Standby", {ColorRole::secondary}, false},
      {Kind::needsPermission, "Permission needed", "Freigabe nötig", {ColorRole::amber}, true},
      {Kind::backgroundMusicActive, "Ready to switch", "Wechsel bereit", {ColorRole::cyan}, true},
  };
  for (const StatusCase& k : cases) {
    for (const char* expected : {k.englishBadge, k.germanBadge}) {
      const AudioSection s = sectionWith([&](AudioFacts& f) { f.status = AudioTapStatus{k.kind, "TYPE C"}; });
      EXPECT_EQ(s.badge.text, expected);
      EXPECT_EQ(s.badge.color, k.color) << expected;
      EXPECT_EQ(s.badge.isSemibold, k.semibold) << expected;
      EXPECT_EQ(s.badge.showsDot, k.kind == Kind::activeDriverless) << expected;
      EXPECT_EQ(s.content, k.kind);
      language->toggle();
    }
  }
}

TEST_F(AudioSectionTest, StartingAndActiveNameTheSameDevice) {
  plugTypeCAsDefault();
  startPopover();
  EXPECT_EQ(section().content, Kind::activeDriverless);
  EXPECT_EQ(section().output->line, "Output: TYPE C (Driverless)");
  EXPECT_EQ(section().output->boostTooltip, "Volume boost up to 150% with soft limiter");
  const auto starting = [](AudioFacts& f) { f.status = AudioTapStatus::starting("TYPE C"); };
  EXPECT_EQ(sectionWith(starting).line, "Connecting audio bridge for \"TYPE C\"...");
  EXPECT_FALSE(sectionWith(starting).volume);
  language->toggle();
  EXPECT_EQ(sectionWith(starting).line, "Verbinde Audio-Brücke für „TYPE C“…");
  EXPECT_EQ(section().output->line, "Ausgang: TYPE C (Treiberfrei)");
  EXPECT_EQ(section().output->boostTooltip, "Lautstärke-Boost bis 150 % mit Soft-Limiter");
}

TEST_F(AudioSectionTest, TheTitleNamesTheOutputAndTheBoardByTheProductsName) {
  startPopover();
  const OutputAudioDevice speakers{"speakers", "MacBook Pro Speakers", true};
  const OutputAudioDevice board{"board", "TYPE C", false, true};
  struct Case {
    const char* what;
    AudioTapStatus status;
    std::optional<OutputAudioDevice> defaultDevice;
    std::optional<OutputAudioDevice> candidate;
    const char* english;
    const char* german;
  };
  const Case cases[] = {
      {"the board, bridged", AudioTapStatus::activeDriverless("TYPE C"), board, board, "5K iMac Speakers",
       "5K iMac Lautsprecher"},
      {"another monitor, bridged", AudioTapStatus::activeDriverless("LG UltraFine Display Audio"), std::nullopt,
       std::nullopt, "LG UltraFine Display Audio", "LG UltraFine Display Audio"},
      {"another monitor, starting", AudioTapStatus::starting("LG UltraFine Display Audio"), std::nullopt,
       std::nullopt, "LG UltraFine Display Audio", "LG UltraFine Display Audio"},
      {"standby on the laptop", AudioTapStatus{Kind::idleNativeVolume, ""}, speakers, board,
       "MacBook Pro Speakers", "MacBook Pro Speakers"},
      {"from the helper to the board", AudioTapStatus{Kind::backgroundMusicActive, ""}, std::nullopt, board,
       "5K iMac Speakers", "5K iMac Lautsprecher"},
      {"no output known", AudioTapStatus{Kind::error, "-1"}, std::nullopt, std::nullopt, "5K iMac Speakers",
       "5K iMac Lautsprecher"},
  };
  for (const Case& c : cases) {
    for (const char* expected : {c.english, c.german}) {
      const AudioSection s = sectionWith([&](AudioFacts& f) {
        f.status = c.status;
        f.currentDefaultDevice = c.defaultDevice;
        f.bridgeCandidate = c.candidate;
      });
      EXPECT_EQ(s.title, expected) << c.what;
      language->toggle();
    }
  }
}

struct VolumeCase {
  double volume;
  bool muted;
  bool boost;
  const char* muteSymbol;
  ColorRole muteColor;
  double sliderValue;
  double sliderMaximum;
  ColorRole tint;
  const char* percent;
  ColorRole percentColor;
};

TEST_F(AudioSectionTest, VolumeRowFollowsVolumeMuteAndBoost) {
  plugTypeCAsDefault();
  startPopover();
  using R = ColorRole;
  const VolumeCase cases[] = {
      {1.2, true, true, "speaker.slash.fill", R::red, 0.0, 1.5, R::cyan, "0%", R::cyan},
      {0.005, false, false, "speaker.slash.fill", R::blue, 0.005, 1.0, R::blue, "1%", R::secondary},
      {0.011, false, false, "speaker.wave.2.fill", R::blue, 0.011, 1.0, R::blue, "1%", R::secondary},
      {1.25, false, true, "speaker.wave.2.fill", R::blue, 1.25, 1.5, R::cyan, "125%", R::cyan},
      {0.7, true, false, "speaker.slash.fill", R::red, 0.0, 1.0, R::blue, "0%", R::secondary},
      {0.625, false, false, "speaker.wave.2.fill", R::blue, 0.625, 1.0, R::blue, "63%", R::secondary},
  };
  for (const VolumeCase& k : cases) {
    const VolumeRow row = *sectionWith([&](AudioFacts& f) {
                             f.boostEnabled = k.boost;
                             f.volume = k.volume;
                             f.isMuted = k.muted;
                           }).volume;
    EXPECT_STREQ(row.muteSymbol, k.muteSymbol) << k.volume;
    EXPECT_EQ(row.muteColor, Color{k.muteColor}) << k.volume;
    EXPECT_EQ(row.sliderValue, k.sliderValue) << k.volume;
    EXPECT_EQ(row.sliderMaximum, k.sliderMaximum) << k.volume;
    EXPECT_EQ(row.sliderTint, Color{k.tint}) << k.volume;
    EXPECT_EQ(row.percent, k.percent) << k.volume;
    EXPECT_EQ(row.percentColor, Color{k.percentColor}) << k.volume;
  }
}

TEST_F(AudioSectionTest, BoostOffAtOneThirtyMovesTheSliderToFull) {
  plugTypeCAsDefault();
  PopoverViewModel& vm = startPopover();
  vm.setBoostEnabled(true);
  vm.dragVolumeSlider(1.3);
  vm.setBoostEnabled(false);
  EXPECT_EQ(section().volume->sliderValue, 1.0);
  EXPECT_EQ(section().volume->sliderMaximum, 1.0);
  EXPECT_FALSE(section().output->boostEnabled);
}

TEST_F(AudioSectionTest, MuteButtonAndSliderShowNoIndicator) {
  plugTypeCAsDefault();
  PopoverViewModel& vm = startPopover();
  vm.toggleMute();
  EXPECT_TRUE(audio->isMuted());
  vm.dragVolumeSlider(0.4);
  EXPECT_FALSE(audio->isMuted()) << "dragging above zero unmutes";
  EXPECT_EQ(audio->volume(), 0.4);
  EXPECT_TRUE(indicator.calls.empty());
}

TEST_F(AudioSectionTest, DeviceRowDropsHelpersAndShowsAtMostThreeChips) {
  const auto speakers = sim.audio.addDevice(DeviceEntry::builtInSpeakers());
  sim.audio.addDevice(DeviceEntry::blackHole());
  sim.audio.setDefaultOutput(speakers);
  startPopover();
  EXPECT_TRUE(section().chips.empty()) << "one device besides a helper: no row";

  std::vector<platform::AudioObjectID> more;
  for (const char* name : {"Monitor A", "Monitor B", "Monitor C"}) {
    DeviceEntry device = DeviceEntry::displayPortMonitor();
    device.uid = std::string("uid-") + name;
    device.name = name;
    more.push_back(sim.audio.addDevice(device));
  }
  sim.audio.setDefaultOutput(more[2]);
  audio->refreshDevices();
  dispatch.runUntilIdle();
  const std::vector<DeviceChip> chips = section().chips;
  ASSERT_EQ(chips.size(), 3u) << "four non-helpers, of which the first three";
  EXPECT_EQ(chips[0].name, "MacBook Pro Speakers");
  EXPECT_EQ(chips[1].name, "Monitor A");
  EXPECT_EQ(chips[2].name, "Monitor B");
  for (const DeviceChip& chip : chips) {
    EXPECT_FALSE(chip.isCurrent) << "the current default is the fourth";
    EXPECT_EQ(chip.text, (Color{ColorRole::primary, 0.75}));
    EXPECT_EQ(chip.background, (Color{ColorRole::primary, 0.06}));
  }

  popover->selectOutputDevice("uid-Monitor A");
  dispatch.advance(1.0);
  const DeviceChip current = section().chips[1];
  EXPECT_TRUE(current.isCurrent);
  EXPECT_EQ(current.text, Color{ColorRole::white});
  EXPECT_EQ(current.background, Color{ColorRole::blue});
}

TEST_F(AudioSectionTest, StandbyNamesTheOutputAndOffersTheCandidate) {
  const auto speakers = sim.audio.addDevice(DeviceEntry::builtInSpeakers());
  sim.audio.setDefaultOutput(speakers);
  startPopover();
  EXPECT_EQ(section().line, "Active output: MacBook Pro Speakers (Native)");
  EXPECT_FALSE(section().switchButton) << "no device lacks hardware volume";

  const std::string typeC = *DeviceEntry::typeCMonitor().uid;
  sim.audio.addDevice(DeviceEntry::typeCMonitor());
  sim.audio.setDefaultOutput(platform::kNoAudioObject);
  audio->refreshDevices();
  dispatch.runUntilIdle();
  EXPECT_EQ(section().line, "Active output: Default (Native)");
  EXPECT_EQ(section().switchButton, (SwitchButton{"Switch to 5K iMac Audio (\"TYPE C\")", typeC}));
  language->toggle();
  EXPECT_EQ(section().line, "Aktiver Ausgang: Standard (Nativ)");
  EXPECT_EQ(section().switchButton->text, "Auf 5K iMac Audio („TYPE C“) wechseln");
}

TEST_F(AudioSectionTest, BackgroundMusicOffersADirectSwitch) {
  sim.audio.addDevice(DeviceEntry::builtInSpeakers());
  const std::string typeC = *DeviceEntry::typeCMonitor().uid;
  sim.audio.addDevice(DeviceEntry::typeCMonitor());
  sim.audio.setDefaultOutput(sim.audio.addDevice(DeviceEntry::backgroundMusic()));
  PopoverViewModel& vm = startPopover();
  AudioSection s = section();
  ASSERT_EQ(s.content, Kind::backgroundMusicActive);
  EXPECT_EQ(s.heading, "\"Background Music\" is still selected as output.");
  EXPECT_EQ(s.switchButton, (SwitchButton{"Switch directly to \"TYPE C\"", typeC}));
  language->toggle();
  EXPECT_EQ(section().heading, "„Background Music“ ist noch als Ausgang gewählt.");
  EXPECT_EQ(section().switchButton->text, "Direkt auf „TYPE C“ umschalten");

  vm.selectOutputDevice(s.switchButton->deviceUID);
  dispatch.advance(1.0);
  EXPECT_EQ(audio->currentDefaultDevice()->uid, typeC);
}

TEST_F(AudioSectionTest, PermissionButtonsOpenTheSettingsPageAndRetry) {
  plugTypeCAsDefault();
  sim.audio.denyTapPermission();
  PopoverViewModel& vm = startPopover();
  AudioSection s = section();
  ASSERT_EQ(s.content, Kind::needsPermission);
  EXPECT_EQ(s.heading, "System Audio permission required");
  EXPECT_EQ(s.settingsButton, "Open Settings");
  EXPECT_EQ(s.retryButton, "Retry");
  vm.openAudioSettings();
  EXPECT_EQ(sim.system.openedURLs(),
            std::vector<std::string>{
                "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture"});

  sim.audio.setStepStatus(sim::SimAudioStep::createProcessTap, 0);
  vm.reconnect();
  dispatch.runUntilIdle();
  EXPECT_EQ(section().content, Kind::activeDriverless);
}

TEST_F(AudioSectionTest, ErrorShowsTheMessageAndReconnects) {
  plugTypeCAsDefault();
  sim.audio.setStepStatus(sim::SimAudioStep::startDevice, sim::kSimBadObject);
  startPopover();
  AudioSection s = section();
  ASSERT_EQ(s.content, Kind::error);
  EXPECT_EQ(s.line, "Audio bridge paused: " + audio->status().text);
  EXPECT_EQ(s.reconnectButton, "Reconnect");
  language->toggle();
  EXPECT_EQ(section().line, "Audio-Brücke pausiert: " + audio->status().text);
  EXPECT_EQ(section().reconnectButton, "Neu verbinden");
}

}  // namespace
}  // namespace quorrel::ui
