#include "display/display_discovery.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/sim/display/sim_display_scenarios.h"
#include "support/sim_fixture.h"

namespace quorrel {
namespace {

using sim::SimDisplay;
using sim::SimDisplays;

// One discovery pass on a machine of its own, for tables of cases.
DisplayListResult discover(test_support::SimFixture& f, const std::vector<ScreenName>& names,
                           const SavedBrightnessMap& saved) {
  DisplayDiscovery d{f.sim.displays, std::make_shared<DisplayServicesLoader>(f.sim.displays),
                     DDCBridge::create(f.dispatch, f.sim.displays)};
  return d.buildDisplayList(names, saved);
}

// Discovery on the simulated machine, with the screen names taken from its screen list.
struct DiscoveryTest : ::testing::Test, test_support::SimFixture {
  std::shared_ptr<DisplayServicesLoader> loader =
      std::make_shared<DisplayServicesLoader>(sim.displays);
  DisplayDiscovery discovery{sim.displays, loader, DDCBridge::create(dispatch, sim.displays)};

  DisplayListResult build(const SavedBrightnessMap& saved = {}) {
    std::vector<ScreenName> names;
    for (const auto& s : sim.windowing.screens()) names.push_back({*s.number, s.localizedName});
    return discovery.buildDisplayList(names, saved);
  }
};

TEST_F(DiscoveryTest, NoOnlineDisplayGivesAnEmptyResult) {
  const DisplayListResult r = build();
  EXPECT_TRUE(r.displays.empty());
  EXPECT_FALSE(r.hasExternalDisplay);
  EXPECT_FALSE(r.builtInDisplayBounds);
}

TEST_F(DiscoveryTest, LaptopWithTwoMonitorsListsTheMonitorsFirstInPlatformOrder) {
  const auto s = sim::addLaptopWithTwoMonitors(sim);
  sim.displays.setBacklightLevel(s.builtIn, 0.6f);
  const DisplayListResult r = build();

  ASSERT_EQ(r.displays.size(), 3u);
  const ManagedDisplay expected[] = {
      {s.dell, "DELL U2720Q", "DEL \u00B7 3840\u00D72160", false, BrightnessMode::smoothGamma, 1.0, 100},
      {s.lg, "LG HDR 4K", "GSM \u00B7 3840\u00D72160", false, BrightnessMode::smoothGamma, 1.0, 100},
      {s.builtIn, "Built-in Retina Display", "3024\u00D71964", true, BrightnessMode::nativeBuiltIn,
       static_cast<double>(0.6f), 100},
  };
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(r.displays[i], expected[i]) << i;
  EXPECT_TRUE(r.hasExternalDisplay);
  EXPECT_EQ(r.builtInDisplayBounds, (Rect{0, 0, 1512, 982}));
}

TEST_F(DiscoveryTest, SavedLevelsAreLimitedToTheExternalRange) {
  struct Case {
    std::optional<double> saved;
    double expected;
  };
  const Case cases[] = {{0.01, 0.05}, {1.7, 1.0}, {std::nullopt, 1.0}, {0.4, 0.4}, {NAN, 1.0}};
  for (const Case& c : cases) {
    test_support::SimFixture f;
    const auto s = sim::addLaptopWithTwoMonitors(f.sim);
    SavedBrightnessMap saved;
    if (c.saved) saved[savedBrightnessKey(4268, 41266, false)] = *c.saved;
    const auto r = discover(f, {}, saved);
    const auto dell = std::find_if(r.displays.begin(), r.displays.end(),
                                   [&](const ManagedDisplay& m) { return m.id == s.dell; });
    EXPECT_EQ(dell->brightness, c.expected) << c.saved.value_or(-1);
    EXPECT_EQ(r.displays[1].brightness, 1.0) << "the other monitor has no saved level";
  }
}

TEST_F(DiscoveryTest, BuiltInLevelComesFromTheBacklightOrStartsAt08) {
  struct Case {
    const char* name;
    bool libraryPresent;
    bool readSymbolMissing;
    std::int32_t status;
    std::optional<float> level;
    double expected;
  };
  const double unread = static_cast<double>(0.8f);
  const Case cases[] = {
      {"library absent", false, false, 0, 0.3f, unread},
      {"read symbol missing", true, true, 0, 0.3f, unread},
      {"read reports 1.3", true, false, 0, 1.3f, 1.0},
      {"read reports -0.5", true, false, 0, -0.5f, 0.0},
      {"read reports NaN", true, false, 0, NAN, 1.0},
      {"failed read leaves the start value", true, false, -1, 0.3f, unread},
  };
  for (const Case& c : cases) {
    test_support::SimFixture f;
    f.sim.displays.addDisplay(sim::laptopPanel(1));
    f.sim.displays.setBacklightLibraryPresent(c.libraryPresent);
    f.sim.displays.setBacklightSymbolMissing(DisplayServicesLoader::kReadSymbol, c.readSymbolMissing);
    f.sim.displays.setBacklightReadStatus(c.status);
    if (c.level) f.sim.displays.setBacklightLevel(1, *c.level);
    const auto r = discover(f, {}, {});
    ASSERT_EQ(r.displays.size(), 1u);
    EXPECT_EQ(r.displays[0].brightness, c.expected) << c.name;
    EXPECT_EQ(r.displays[0].name, "MacBook Display") << c.name;
    EXPECT_FALSE(r.hasExternalDisplay);
  }
}

TEST_F(DiscoveryTest, RegistryDropsApplePanelsAndEntriesWithoutAttributes) {
  for (const char* apple : {"00-10-fa", "00-10-FA", "00-10-Fa", "APP"}) {
    sim.displays.addRegistryService(SimDisplays::panelService(apple, "Apple", 1));
  }
  sim.displays.addRegistryService(SimDisplays::panelService("app", "lower-case app", 7, 2019));
  sim.displays.addRegistryService(platform::RegistryService{std::nullopt});
  sim.displays.addRegistryService(platform::RegistryService{json::Value(json::Object{
      {"DisplayAttributes", json::Object{{"ProductAttributes", "not a table"}}}})});
  sim.displays.addRegistryService(platform::RegistryService{json::Value(json::Object{
      {"DisplayAttributes",
       json::Object{{"ProductAttributes", json::Object{{"ManufacturerID", 5},
                                                       {"ProductID", "12"},
                                                       {"YearOfManufacture", "2020"}}}}}})});

  const auto entries = discovery.ddcBridge().readRegistryMetadata();
  const std::vector<DisplayIORegistryMetadata> expected = {
      {"app", "lower-case app", 7, 2019},
      {"", "", 0, std::nullopt},
  };
  EXPECT_EQ(entries, expected);

  sim.displays.setRegistryRequestFails(true);
  EXPECT_TRUE(discovery.ddcBridge().readRegistryMetadata().empty());
}

TEST_F(DiscoveryTest, JRYBoardBecomesThe5KIMacDisplay) {
  for (bool withProductName : {true, false}) {
    test_support::SimFixture f;
    const auto s = sim::addLaptopWithJRYBoard(f.sim, withProductName);
    const auto r = discover(f, {{s.board, "TYPE C"}}, {});
    EXPECT_EQ(r.displays[0].name, "5K iMac Display");
    EXPECT_EQ(r.displays[0].subtitle, "JRY \u00B7 TYPE C \u00B7 5K");
  }
}

TEST_F(DiscoveryTest, PanelRecognitionFollowsManufacturerOrScreenName) {
  struct Case {
    const char* name;
    std::optional<platform::RegistryService> entry;
    std::optional<std::string> screenName;
    std::string expectedName;
    std::string expectedSubtitle;
  };
  const std::string res = "3840\u00D72160";
  const Case cases[] = {
      {"lower-case jry keeps its case", SimDisplays::panelService("jry", ""), "Monitor",
       "5K iMac Display", "jry \u00B7 TYPE C \u00B7 5K"},
      {"screen named type c", SimDisplays::panelService("ABC", "Board"), "type c",
       "5K iMac Display", "ABC \u00B7 Board \u00B7 5K"},
      {"TYPE C without registry entry", std::nullopt, "TYPE C", "TYPE C", res},
      {"no screen name takes the product name", SimDisplays::panelService("DEL", "U2720Q"),
       std::nullopt, "U2720Q", "DEL \u00B7 " + res},
      {"empty product name stays empty", SimDisplays::panelService("", ""), std::nullopt, "", res},
      {"neither screen nor entry", std::nullopt, std::nullopt, "External Display", res},
  };
  for (const Case& c : cases) {
    test_support::SimFixture f;
    const SimDisplay panel = sim::laptopPanel(1);
    sim::addDisplayWithScreen(f.sim, panel, std::nullopt);
    sim::addDisplayWithScreen(f.sim, sim::monitor4K(2, 10, 20, panel), c.screenName);
    if (c.entry) f.sim.displays.addRegistryService(*c.entry);
    std::vector<ScreenName> names;
    if (c.screenName) names.push_back({2, *c.screenName});
    const auto r = discover(f, names, {});
    EXPECT_EQ(r.displays[0].name, c.expectedName) << c.name;
    EXPECT_EQ(r.displays[0].subtitle, c.expectedSubtitle) << c.name;
  }
}

TEST_F(DiscoveryTest, AppleExternalDisplayShiftsThePairing) {
  const auto s = sim::addAppleExternalBeforeDell(sim);
  const auto r = build();
  ASSERT_EQ(r.displays.size(), 3u);
  EXPECT_EQ(r.displays[0].id, s.apple);
  EXPECT_EQ(r.displays[0].subtitle, "DEL \u00B7 5120\u00D72880");
  EXPECT_EQ(r.displays[1].id, s.dell);
  EXPECT_EQ(r.displays[1].subtitle, "3840\u00D72160");
  EXPECT_EQ(r.displays[2].id, s.builtIn);
}

TEST_F(DiscoveryTest, IdenticalMonitorsShareOneSavedLevel) {
  EXPECT_EQ(savedBrightnessKey(4268, 41266, false), "4268_41266_ext");
  EXPECT_EQ(savedBrightnessKey(1552, 0, true), "1552_0_int");
  const SimDisplay panel = sim::laptopPanel(1);
  const SimDisplay first = sim::monitor4K(2, 4268, 41266, panel);
  sim.displays.addDisplay(panel);
  sim.displays.addDisplay(first);
  sim.displays.addDisplay(sim::monitor4K(3, 4268, 41266, first));
  const auto r = build({{"4268_41266_ext", 0.3}});
  EXPECT_EQ(r.displays[0].brightness, 0.3);
  EXPECT_EQ(r.displays[1].brightness, 0.3);
}

TEST_F(DiscoveryTest, TheDDCBridgeHasItsQueue) {
  EXPECT_EQ(discovery.ddcBridge().ddcQueue->label(), "com.tovarek.quorrel.ddc");
}

}  // namespace
}  // namespace quorrel
