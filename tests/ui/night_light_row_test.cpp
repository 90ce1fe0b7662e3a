#include "ui/night_light_row.h"

#include <gtest/gtest.h>

#include "composition/app_controllers.h"
#include "display/night_light_controller.h"
#include "popover_fixture.h"

namespace quorrel::ui {
namespace {

using Choice = NightLightRow::Choice;

struct NightLightRowTest : ::testing::Test, test_support::PopoverFixture {
  NightLightController& nightLight() { return *controllers->nightLight(); }
  std::vector<std::string> selected(const NightLightRow& row) const {
    std::vector<std::string> labels;
    for (const NightLightRow::Button& b : row.buttons) {
      if (b.selected) labels.push_back(b.label);
    }
    return labels;
  }
};

TEST_F(NightLightRowTest, OffOnAndScheduledWithTheTemperatureAndTheNextChange) {
  sim.system.setPreferredLanguages({"en"});
  PopoverViewModel& vm = startPopover();
  NightLightRow row = vm.nightLight();
  EXPECT_EQ(row.title, "Night Light");
  EXPECT_EQ(selected(row), std::vector<std::string>{"Off"});
  EXPECT_EQ(row.detail, "");

  announced.clear();
  vm.chooseNightLight(Choice::on);
  EXPECT_TRUE(wasAnnounced(PopoverPart::settings));
  row = vm.nightLight();
  EXPECT_EQ(selected(row), std::vector<std::string>{"On"});
  EXPECT_EQ(row.detail, "4000 K");

  // Without a position the schedule is the fixed times; at 12:00 local the next change is at 21:00.
  vm.chooseNightLight(Choice::scheduled);
  EXPECT_EQ(nightLight().schedule().mode, NightSchedule::Mode::fixedTimes);
  row = vm.nightLight();
  EXPECT_EQ(selected(row), std::vector<std::string>{"Scheduled"});
  EXPECT_EQ(row.detail, "6500 K \u00B7 next change 21:00");

  // With a position it follows the sun.
  ASSERT_EQ(nightLight().setPosition({52.52, 13.405}), NightLightController::Outcome::applied);
  vm.chooseNightLight(Choice::scheduled);
  EXPECT_EQ(nightLight().schedule().mode, NightSchedule::Mode::sunsetToSunrise);

  language->toggle();
  row = vm.nightLight();
  EXPECT_EQ(row.title, "Nachtlicht");
  EXPECT_EQ(row.buttons[0].label, "Aus");
  EXPECT_EQ(row.buttons[1].label, "An");
  EXPECT_EQ(row.buttons[2].label, "Geplant");
  EXPECT_EQ(row.detail.rfind("6500 K \u00B7 n\u00E4chste \u00C4nderung ", 0), 0u) << row.detail;

  vm.chooseNightLight(Choice::off);
  EXPECT_EQ(vm.nightLight().detail, "");
}

TEST_F(NightLightRowTest, AStoredSettingThatGivesWaySaysSo) {
  sim.system.setPreferredLanguages({"en"});
  sim.settings.setValue(NightLightController::kModeKey, std::string("on"));
  sim.displays.addDisplay(sim::laptopPanel(1));
  sim.displays.setForeignColors(1, true);
  PopoverViewModel& vm = startPopover();
  EXPECT_EQ(vm.nightLight().detail, "Another program colours the displays; choose On to use this night light instead");
  vm.chooseNightLight(Choice::on);
  EXPECT_EQ(vm.nightLight().detail, "4000 K");
}

}  // namespace
}  // namespace quorrel::ui
