// The popover's words follow the desktop's conventions: the Linux desktop's answer gives Linux
// words (Ctrl, Alt, no Apple keys, no macOS settings page), the simulated Mac keeps its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/system/linux_system.h"
#include "popover_fixture.h"

namespace quorrel::ui {
namespace {

// Words that belong to a Mac only.
constexpr const char* kMacWords[] = {"Apple",      "macOS",       "⌘",           "⌥", "Accessibility",
                                     "Bedienungshilfen", "Driverless", "Treiberfrei", "treiberfrei"};

struct DesktopWordingTest : ::testing::Test, test_support::PopoverFixture {
  // Every text of the frame, the settings and the audio section as they are now.
  std::vector<std::string> shownTexts() {
    std::vector<std::string> texts;
    const PopoverFrame f = popover->frame();
    texts.insert(texts.end(), {f.header.makerCredit, f.footer.resetButton, f.footer.quitButton});
    if (f.permissionCard) {
      texts.insert(texts.end(), {f.permissionCard->title, f.permissionCard->explanation, f.permissionCard->button});
    }
    const SettingsRows r = popover->settings();
    texts.insert(texts.end(), {r.syncAllDisplays.label, r.allowUltraDim.label, r.launchAtLogin.label,
                               r.keysActiveLine.value_or("")});
    const AudioSection a = popover->audio();
    texts.insert(texts.end(), {a.title, a.badge.text, a.heading, a.explanation, a.settingsButton, a.retryButton, a.line});
    if (a.output) texts.push_back(a.output->line);
    return texts;
  }

  // Whether any shown text, in either language, holds one of the Mac's words.
  std::vector<std::string> macWordsShown() {
    std::vector<std::string> found;
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& text : shownTexts()) {
        for (const char* word : kMacWords) {
          if (text.find(word) != std::string::npos) found.push_back(text);
        }
      }
      popover->toggleLanguage();
    }
    return found;
  }

  std::vector<std::vector<std::string>> launched;
  linux_backend::LinuxSystem linuxSystem{[](const char*) { return std::nullopt; },
                                         [this](const std::vector<std::string>& argv) {
                                           launched.push_back(argv);
                                           return 0;
                                         }};
};

TEST_F(DesktopWordingTest, TheLinuxDesktopGetsLinuxWordsInEveryKeyAndAudioState) {
  desktopSystem = &linuxSystem;
  sim::addLaptopWithJRYBoard(sim, true);
  sim.audio.setDefaultOutput(sim.audio.addDevice(sim::SimAudioDeviceEntry::typeCMonitor()));
  sim.audio.denyTapPermission();
  PopoverViewModel& vm = startPopover();
  ASSERT_TRUE(vm.frame().permissionCard) << "keys not taken yet";
  ASSERT_EQ(vm.audio().content, AudioTapStatus::Kind::needsPermission);
  EXPECT_EQ(macWordsShown(), std::vector<std::string>{});
  EXPECT_EQ(vm.frame().footer.quitButton, "Quit (Ctrl+Q)");
  EXPECT_EQ(vm.frame().permissionCard->button, "Retry");
  EXPECT_EQ(vm.audio().settingsButton, "") << "no settings page to open on this desktop";
  vm.openAudioSettings();
  EXPECT_TRUE(launched.empty()) << "nothing is handed to the opener";
  EXPECT_TRUE(sim.system.openedURLs().empty());

  sim.eventTaps.setTrusted(true);
  keys->refreshPermission(false);
  ASSERT_TRUE(vm.settings().keysActiveLine);
  EXPECT_EQ(macWordsShown(), std::vector<std::string>{});
  EXPECT_NE(vm.settings().keysActiveLine->find("Alt+Shift"), std::string::npos);
  vm.toggleLanguage();
  EXPECT_EQ(vm.frame().footer.quitButton, "Beenden (Strg+Q)");
  EXPECT_NE(vm.settings().keysActiveLine->find("Alt+Umschalt"), std::string::npos);
}

TEST_F(DesktopWordingTest, TheLinuxDesktopCallsTheBridgedVolumeASoftwareVolume) {
  desktopSystem = &linuxSystem;
  sim::addLaptopWithJRYBoard(sim, true);
  sim.audio.setDefaultOutput(sim.audio.addDevice(sim::SimAudioDeviceEntry::displayPortMonitor()));
  sim.eventTaps.setTrusted(true);
  PopoverViewModel& vm = startPopover();
  ASSERT_EQ(vm.audio().content, AudioTapStatus::Kind::activeDriverless);
  EXPECT_EQ(macWordsShown(), std::vector<std::string>{});
  EXPECT_EQ(vm.audio().title, "LG UltraFine Display Audio");
  EXPECT_EQ(vm.audio().badge.text, "Active · Software volume");
  EXPECT_EQ(vm.audio().output->line, "Output: LG UltraFine Display Audio (software volume)");
  vm.toggleLanguage();
  EXPECT_EQ(vm.audio().badge.text, "Aktiv · Software");
  EXPECT_EQ(vm.audio().output->line, "Ausgang: LG UltraFine Display Audio (Software-Lautstärke)");
}

TEST_F(DesktopWordingTest, TheSimulatedMacKeepsItsWords) {
  sim::addLaptopWithJRYBoard(sim, true);
  sim.audio.setDefaultOutput(sim.audio.addDevice(sim::SimAudioDeviceEntry::typeCMonitor()));
  sim.audio.denyTapPermission();
  PopoverViewModel& vm = startPopover();
  EXPECT_EQ(vm.frame().footer.quitButton, "Quit (⌘Q)");
  EXPECT_EQ(vm.frame().permissionCard->explanation, "Grant Accessibility to use your Apple brightness & volume keys.");
  EXPECT_EQ(vm.audio().settingsButton, "Open Settings");
  EXPECT_EQ(vm.audio().explanation.substr(0, 5), "macOS");
  sim.eventTaps.setTrusted(true);
  keys->refreshPermission(false);
  EXPECT_EQ(vm.settings().keysActiveLine, "Apple keyboard keys active (Brightness & Volume)");
}

}  // namespace
}  // namespace quorrel::ui
