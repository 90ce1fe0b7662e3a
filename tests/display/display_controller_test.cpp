#include "display/display_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "display_fixture.h"
#include "display/gamma_ramp.h"

namespace quorrel {
namespace {

using platform::SettingTable;

struct DisplayControllerTest : ::testing::Test, test_support::DisplayFixture {
  sim::LaptopWithTwoMonitors laptop;
  void SetUp() override { laptop = sim::addLaptopWithTwoMonitors(sim); }

  std::optional<double> storedLevel(const std::string& key) const {
    auto table = sim.settings.tableValue(DisplayController::kSavedBrightnessKey);
    if (!table || !table->count(key)) return std::nullopt;
    return *table->at(key).as<double>();
  }
};

const std::string kDellKey = "4268_41266_ext";
const std::string kLGKey = "7789_30471_ext";

TEST_F(DisplayControllerTest, CreationReadsSettingsWithoutRunningTheHandlers) {
  sim.settings.setValue(DisplayController::kSyncDisplaysKey, true);
  sim.settings.setValue(DisplayController::kUltraDimKey, "yes");
  sim.settings.setValue(DisplayController::kSavedBrightnessKey, SettingTable{{kDellKey, 0.3}});
  const int writesBefore = sim.settings.writeCount();
  DisplayController& c = start();

  EXPECT_TRUE(c.syncAllDisplays());
  EXPECT_TRUE(c.allowUltraDim()) << "a stored non-Bool counts as absent";
  EXPECT_EQ(c.savedBrightness(), (SavedBrightnessMap{{kDellKey, 0.3}}));
  EXPECT_EQ(sim.settings.writeCount(), writesBefore);
  // The first scan published the list, wrote the saved level's table and informed the snapshot.
  EXPECT_EQ(display(laptop.dell).brightness, 0.3);
  EXPECT_EQ(tableTop(laptop.dell), makeGammaRamp(0.3, true)[255]);
  EXPECT_EQ(tableTop(laptop.lg), 1.0f);
  EXPECT_FALSE(tableTop(laptop.builtIn)) << "no table for the built-in panel";
  EXPECT_EQ(routingBox.read(), (KeyRoutingSnapshot{true, true, false, Rect{0, 0, 1512, 982}}));
}

TEST_F(DisplayControllerTest, StoredTableWithANonNumberIsIgnoredAndReplacedByTheNextSave) {
  sim.settings.setValue(DisplayController::kSavedBrightnessKey,
                        SettingTable{{kDellKey, 0.3}, {kLGKey, "bright"}});
  DisplayController& c = start();
  EXPECT_TRUE(c.savedBrightness().empty());
  EXPECT_EQ(display(laptop.dell).brightness, 1.0);
  EXPECT_EQ(display(laptop.lg).brightness, 1.0);

  c.setBrightness(laptop.lg, 0.6, false);
  EXPECT_EQ(sim.settings.tableValue(DisplayController::kSavedBrightnessKey),
            (SettingTable{{kLGKey, 0.6}}));
}

TEST_F(DisplayControllerTest, SetBrightnessClampsWritesSavesAndShowsTheIndicator) {
  DisplayController& c = start();
  struct Case {
    double level;
    double recorded;
  };
  const Case cases[] = {{1.5, 1.0}, {-0.2, 0.0}, {NAN, 1.0}, {0.5, 0.5}};
  for (const Case& k : cases) {
    c.setBrightness(laptop.dell, k.level, true);
    EXPECT_EQ(display(laptop.dell).brightness, k.recorded) << k.level;
    EXPECT_EQ(tableTop(laptop.dell), makeGammaRamp(k.recorded, true)[255]) << k.level;
    EXPECT_EQ(storedLevel(kDellKey), k.recorded) << k.level;
    ASSERT_FALSE(indicator.calls.empty());
    const auto& call = indicator.calls.back();
    EXPECT_EQ(call.kind, HUDKind::brightness);
    EXPECT_EQ(call.subtitle, "DELL U2720Q");
    EXPECT_EQ(call.display, laptop.dell);
    EXPECT_EQ(call.value, k.recorded);
  }
}

TEST_F(DisplayControllerTest, SetBrightnessOnTheBuiltInPanelWritesTheBacklightOnly) {
  DisplayController& c = start();
  const int tableWrites = sim.displays.transferTableWriteCount();
  const int settingsWrites = sim.settings.writeCount();
  c.setBrightness(laptop.builtIn, 0.4, false);
  EXPECT_EQ(sim.displays.backlightLevel(laptop.builtIn), 0.4f);
  EXPECT_EQ(display(laptop.builtIn).brightness, 0.4);
  EXPECT_EQ(sim.displays.transferTableWriteCount(), tableWrites);
  EXPECT_EQ(sim.settings.writeCount(), settingsWrites);
  EXPECT_TRUE(indicator.calls.empty());
}

TEST_F(DisplayControllerTest, UnknownIdentifierAndDDCDisplayOnlyRecord) {
  DisplayController& c = start();
  const auto before = c.displays();
  c.setBrightness(99, 0.3, true);
  EXPECT_EQ(c.displays(), before);
  EXPECT_TRUE(indicator.calls.empty());

  ManagedDisplay ddc{42, "DDC", "", false, BrightnessMode::hardwareDDC, 1.0, 100};
  c.publish({{ddc}, true, std::nullopt});
  const int tableWrites = sim.displays.transferTableWriteCount();
  const int settingsWrites = sim.settings.writeCount();
  c.setBrightness(42, 0.3, false);
  EXPECT_EQ(display(42).brightness, 0.3);
  EXPECT_EQ(sim.displays.transferTableWriteCount(), tableWrites);
  EXPECT_EQ(sim.settings.writeCount(), settingsWrites);
  EXPECT_EQ(sim.displays.backlightWriteCount(), 0);
}

TEST_F(DisplayControllerTest, ResetSetsEveryExternalDisplayToFullAndLeavesTheBuiltInPanel) {
  DisplayController& c = start();
  c.setBrightness(laptop.dell, 0.2, false);
  c.setBrightness(laptop.lg, 0.3, false);
  c.setBrightness(laptop.builtIn, 0.4, false);
  c.resetBrightnessToFull();
  const TransferTable identity = makeGammaRamp(1.0, true);
  for (auto id : {laptop.dell, laptop.lg}) {
    EXPECT_EQ(display(id).brightness, 1.0);
    EXPECT_EQ(sim.displays.transferTable(id)->red,
              std::vector<float>(identity.begin(), identity.end()));
  }
  EXPECT_EQ(storedLevel(kDellKey), 1.0);
  EXPECT_EQ(storedLevel(kLGKey), 1.0);
  EXPECT_EQ(display(laptop.builtIn).brightness, 0.4);
  EXPECT_TRUE(indicator.calls.empty());
}

TEST_F(DisplayControllerTest, TurningNightDimmingOffRewritesTablesAndKeepsLevels) {
  DisplayController& c = start();
  c.setBrightness(laptop.dell, 0.05, false);
  c.setAllowUltraDim(false);
  EXPECT_EQ(display(laptop.dell).brightness, 0.05);
  EXPECT_NEAR(*tableTop(laptop.dell), 0.2337, 5e-5);
  EXPECT_EQ(sim.settings.boolValue(DisplayController::kUltraDimKey), false);
}

TEST_F(DisplayControllerTest, SyncSettingIsStoredAndMirroredIntoTheSnapshot) {
  DisplayController& c = start();
  c.setSyncAllDisplays(true);
  EXPECT_EQ(sim.settings.boolValue(DisplayController::kSyncDisplaysKey), true);
  EXPECT_TRUE(routingBox.read().syncAllDisplays);
  c.setSyncAllDisplays(false);
  EXPECT_FALSE(routingBox.read().syncAllDisplays);
}

TEST_F(DisplayControllerTest, RefreshWithoutDisplaysEmptiesTheListAndTheSnapshot) {
  DisplayController& c = start();
  for (auto id : {laptop.dell, laptop.lg, laptop.builtIn}) sim.displays.removeDisplay(id);
  c.refreshDisplays();
  dispatch.runUntilIdle();
  EXPECT_TRUE(c.displays().empty());
  EXPECT_EQ(routingBox.read(), KeyRoutingSnapshot{});
  EXPECT_TRUE(c.externalDisplayIDs().empty());
}

TEST_F(DisplayControllerTest, ExternalDisplaysKeepListOrder) {
  DisplayController& c = start();
  EXPECT_EQ(c.externalDisplayIDs(), (std::vector<std::uint32_t>{laptop.dell, laptop.lg}));
  ASSERT_EQ(c.externalDisplays().size(), 2u);
  EXPECT_EQ(c.externalDisplays()[1].name, "LG HDR 4K");
}

TEST_F(DisplayControllerTest, ScanRunsOnTheGlobalQueueAndAGoneControllerPublishesNothing) {
  language = std::make_unique<AppLanguage>(sim.settings, sim.system);
  controller = create();
  EXPECT_TRUE(controller->displays().empty()) << "the scan has not run yet";
  controller.reset();
  dispatch.runUntilIdle();
  EXPECT_EQ(routingBox.read(), KeyRoutingSnapshot{});
  EXPECT_EQ(sim.displays.transferTableWriteCount(), 0);
}

}  // namespace
}  // namespace quorrel
