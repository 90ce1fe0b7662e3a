#include "update_fixture.h"

namespace quorrel::test_support {
namespace {

using UpdateCheck = UpdateFixture;

TEST_F(UpdateCheck, RequestsTheLandingPageUncachedWithItsTimeOut) {
  check(false);
  ASSERT_EQ(sim().network.requests().size(), 1u);
  EXPECT_EQ(sim().network.requests()[0].url, "https://tovarek.com/quorrel/");
  EXPECT_EQ(sim().network.requests()[0].timeoutSeconds, 10.0);

  sim().settings.setValue(UpdateManager::kHostKey, "example.org");
  EXPECT_EQ(manager->landingPageURL(), "https://example.org/quorrel/");
}

TEST_F(UpdateCheck, CurrentVersionFallsBackWithoutABundleVersion) {
  EXPECT_EQ(manager->currentVersion(), "1.0.0");
  sim().bundles.setMainBundleShortVersion("1.4.2");
  EXPECT_EQ(manager->currentVersion(), "1.4.2");
  sim().bundles.setMainBundleShortVersion(std::nullopt);
  EXPECT_EQ(manager->currentVersion(), "1.0.0");
}

TEST_F(UpdateCheck, MissingMarkerShowsInstalledForFourSecondsOnlyWhenUserInitiated) {
  servePage("<html>nothing here</html>");
  check(false);
  EXPECT_EQ(manager->notice(), std::nullopt);
  EXPECT_FALSE(manager->isChecking());

  check(true);
  EXPECT_EQ(manager->notice(), "Latest version (v1.0.0) installed.");
  EXPECT_FALSE(manager->isChecking());
  dispatch().advance(3.9);
  EXPECT_EQ(manager->notice(), "Latest version (v1.0.0) installed.");
  dispatch().advance(0.2);
  EXPECT_EQ(manager->notice(), std::nullopt);
}

TEST(UpdateCheckFailures, ShowTheirNoticesOnlyWhenUserInitiated) {
  struct Case {
    const char* name;
    std::function<void(UpdateRig&)> arrange;
    std::optional<std::string> english;
    std::optional<std::string> german;
    bool stays;
  };
  const Case cases[] = {
      {"refused", [](UpdateRig&) {}, "Update check currently unavailable.",
       "Update-Prüfung derzeit nicht erreichbar.", false},
      {"404", [](UpdateRig& r) { r.servePage("<div id=\"quorrel-update\">9|u</div>", 404); },
       "Latest version (v1.0.0)", "Aktuellste Version (v1.0.0)", true},
      {"not UTF-8", [](UpdateRig& r) { r.servePage("<div id=\"quorrel-update\">9|u\xFF</div>"); },
       "Latest version (v1.0.0)", "Aktuellste Version (v1.0.0)", true},
      {"not HTTP", [](UpdateRig& r) { r.sim().network.setResponse(UpdateRig::kPage, {200, "x", false, 0}); },
       "Latest version (v1.0.0)", "Aktuellste Version (v1.0.0)", true},
      {"name failure",
       [](UpdateRig& r) { r.sim().network.setTransportError(UpdateRig::kPage, "host not found"); },
       "Update check currently unavailable.", "Update-Prüfung derzeit nicht erreichbar.", false},
      {"marker missing", [](UpdateRig& r) { r.servePage("<div id=\"quorrel-update\">9|u"); },
       "Latest version (v1.0.0) installed.", "Aktuellste Version (v1.0.0) installiert.", false},
      {"one field", [](UpdateRig& r) { r.serveMarker("9.9"); }, std::nullopt, std::nullopt, false},
      {"version with markup",
       [](UpdateRig& r) { r.serveMarker("<b>9.9</b><br><font color=red size=7>HACKED</font>|https://h/a.zip"); },
       "Latest version (v1.0.0)", "Aktuellste Version (v1.0.0)", true},
      {"version longer than a version",
       [](UpdateRig& r) { r.serveMarker("9." + std::string(63, '9') + "|https://h/a.zip"); },
       "Latest version (v1.0.0)", "Aktuellste Version (v1.0.0)", true},
      {"version of a megabyte",
       [](UpdateRig& r) { r.serveMarker(std::string(1 << 20, '9') + "|https://h/a.zip"); },
       "Latest version (v1.0.0)", "Aktuellste Version (v1.0.0)", true},
      {"version with an empty part", [](UpdateRig& r) { r.serveMarker("9..1|https://h/a.zip"); },
       "Latest version (v1.0.0)", "Aktuellste Version (v1.0.0)", true},
  };
  for (const auto& c : cases) {
    for (bool german : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (german ? " (German)" : ""));
      UpdateRig rig;
      if (german) rig.useGerman();
      c.arrange(rig);

      rig.check(false);
      EXPECT_EQ(rig.manager->notice(), std::nullopt);
      rig.check(true);
      EXPECT_EQ(rig.manager->notice(), german ? c.german : c.english);
      rig.dispatch().advance(4.1);
      EXPECT_EQ(rig.manager->notice(), c.stays ? (german ? c.german : c.english) : std::nullopt);
      EXPECT_FALSE(rig.manager->isChecking());
      EXPECT_FALSE(rig.manager->isUpdateAvailable());
    }
  }
}

TEST_F(UpdateCheck, TimeOutIsReportedAtTheTimeOut) {
  sim().network.setResponse(kPage, {200, "x", true, 30});
  manager->checkForUpdates(true);
  dispatch().advance(9.9);
  EXPECT_TRUE(manager->isChecking());
  dispatch().advance(0.2);
  EXPECT_FALSE(manager->isChecking());
  EXPECT_EQ(manager->notice(), "Update check currently unavailable.");
}

TEST_F(UpdateCheck, NewerVersionInTheBackgroundShowsTheBannerOnly) {
  serveMarker("\n 2.0 | https://tovarek.com/quorrel/Quorrel-2.0.zip |Fixes:&bull; A&bull; B|English");
  useGerman();
  check(false);
  EXPECT_TRUE(manager->isUpdateAvailable());
  EXPECT_EQ(manager->latestVersion(), "2.0");
  EXPECT_EQ(manager->downloadURL(), kArchiveURL);
  EXPECT_EQ(manager->releaseNotes(), "Fixes:\n• A\n• B");
  EXPECT_EQ(manager->notice(), std::nullopt);
  EXPECT_TRUE(sim().alerts.shown().empty());
}

TEST_F(UpdateCheck, PublishesTheFoundValuesInOrder) {
  serveMarker("2.0|https://tovarek.com/x.zip");
  std::vector<std::string> order;
  auto s1 = manager->latestVersion.subscribe([&](const std::string&) { order.push_back("version"); });
  auto s2 = manager->downloadURL.subscribe([&](const auto&) { order.push_back("url"); });
  auto s3 = manager->releaseNotes.subscribe([&](const std::string&) { order.push_back("notes"); });
  auto s4 = manager->isUpdateAvailable.subscribe([&](const bool&) { order.push_back("available"); });
  check(false);
  EXPECT_EQ(order, (std::vector<std::string>{"version", "url", "notes", "available"}));
}

TEST_F(UpdateCheck, UserCheckThatFindsNothingNewerRemovesTheBanner) {
  serveMarker("2.0|" + std::string(kArchiveURL));
  check(false);
  ASSERT_TRUE(manager->isUpdateAvailable());

  sim().bundles.setMainBundleShortVersion("2.0");
  check(false);
  EXPECT_TRUE(manager->isUpdateAvailable());  // a background check changes nothing
  check(true);
  EXPECT_FALSE(manager->isUpdateAvailable());
  EXPECT_EQ(manager->notice(), "Latest version (v2.0) installed.");
  EXPECT_EQ(manager->latestVersion(), "2.0");  // found values are kept
}

TEST_F(UpdateCheck, UserCheckThatFindsANewerVersionOpensTheAlertWhileChecking) {
  serveMarker("1.10|" + std::string(kArchiveURL));
  sim().bundles.setMainBundleShortVersion("1.9");
  bool checkingDuringAlert = false;
  auto subscription = manager->isUpdateAvailable.subscribe(
      [&](const bool&) { checkingDuringAlert = manager->isChecking(); });
  check(true);
  EXPECT_TRUE(checkingDuringAlert);
  ASSERT_EQ(sim().alerts.shown().size(), 1u);
  EXPECT_FALSE(manager->isChecking());
}

TEST_F(UpdateCheck, IdenticalNoticesDisappearFourSecondsAfterTheFirst) {
  manager->showNotice("A");
  dispatch().advance(2);
  manager->showNotice("A");
  dispatch().advance(2.01);
  EXPECT_EQ(manager->notice(), std::nullopt);

  manager->showNotice("A");
  dispatch().advance(2);
  manager->showNotice("B");
  dispatch().advance(2.01);
  EXPECT_EQ(manager->notice(), "B");
  dispatch().advance(2);
  EXPECT_EQ(manager->notice(), std::nullopt);
}

}  // namespace
}  // namespace quorrel::test_support
