#include "platform/sim/update/sim_code_signature.h"
#include "services/diagnostic_log.h"
#include "platform/sim/system/sim_bundles.h"
#include "update_fixture.h"

namespace quorrel::test_support {
namespace {

constexpr const char* kOwnIdentifier = "com.tovarek.quorrel";

using Entries = std::map<std::string, std::string>;

// The archive entries of one bundle at `path` (relative), signed by `signer` unless empty.
Entries bundleEntries(const std::string& path, const std::string& identifier, const std::string& signer,
                      const std::string& version = "2.0") {
  Entries entries{{path + sim::SimBundles::kInfoFile, sim::SimBundles::infoDictionary(identifier, version)},
                  {path + "/Contents/Linux/Quorrel", "binary"}};
  if (!signer.empty()) entries[path + sim::SimCodeSignature::kSignerFile] = signer;
  return entries;
}

// A manager that has found version 2.0 in a background check.
struct InstallRig : UpdateRig {
  InstallRig() {
    serveMarker("2.0|" + std::string(kArchiveURL) + "|Deutsch|English");
    check(false);
    EXPECT_TRUE(manager->isUpdateAvailable());
  }

  std::string signer() const { return UpdateManager::kProjectSigningKey; }

  void serveArchive(const Entries& entries) {
    sim().network.setResponse(kArchiveURL, {200, sim::SimFiles::makeArchive(entries), true, 0});
  }

  // Answers the alert with "Install Now" and lets the installation run.
  void install() {
    sim().alerts.chooseNext(0);
    manager->confirmAndInstall();
    dispatch().runUntilIdle();
  }

  // The single work folder the installation created.
  std::string workFolder() const {
    const auto entries = fixture.sim.files.listRecursively(sim::SimFiles::kTemporaryDirectory);
    for (const auto& entry : *entries) {
      if (entry.starts_with(std::string(sim::SimFiles::kTemporaryDirectory) + "/QuorrelUpdate-")) {
        return entry.substr(0, entry.find('/', std::string(sim::SimFiles::kTemporaryDirectory).size() + 1));
      }
    }
    return {};
  }

  void expectFallback() {
    EXPECT_EQ(sim().system.openedURLs(), std::vector<std::string>{kArchiveURL});
    EXPECT_TRUE(sim().processes.launches().empty());
    EXPECT_FALSE(manager->isDownloading());
    // Nothing of the attempt is left in the temporary directory.
    EXPECT_EQ(fixture.sim.files.listFolder(sim::SimFiles::kTemporaryDirectory), std::vector<std::string>{});
    dispatch().advance(1);
    EXPECT_EQ(sim().application.terminateCount(), 0);
  }
};

class UpdateInstall : public ::testing::Test, public InstallRig {};

TEST_F(UpdateInstall, AlertReadsPerLanguage) {
  manager->confirmAndInstall();
  ASSERT_EQ(sim().alerts.shown().size(), 1u);
  const auto& english = sim().alerts.shown()[0];
  EXPECT_EQ(english.style, platform::AlertStyle::informational);
  EXPECT_EQ(english.messageText, "Quorrel v2.0 Available");
  EXPECT_EQ(english.informativeText,
            "Currently installed: v1.0.0.\n\nEnglish\n\nDownload, install, and restart automatically now?");
  EXPECT_EQ(english.buttons, (std::vector<std::string>{"Install Now", "Later"}));

  useGerman();
  serveMarker("2.0|" + std::string(kArchiveURL));
  check(false);
  manager->confirmAndInstall();
  const auto& german = sim().alerts.shown().back();
  EXPECT_EQ(german.messageText, "Update auf Quorrel v2.0 verfügbar");
  EXPECT_EQ(german.informativeText,
            "Aktuell installiert: v1.0.0.\n\nJetzt automatisch herunterladen, installieren und neu starten?");
  EXPECT_EQ(german.buttons, (std::vector<std::string>{"Jetzt installieren", "Später"}));
}

TEST_F(UpdateInstall, LaterChangesNothing) {
  sim().alerts.chooseNext(1);
  manager->confirmAndInstall();
  dispatch().runUntilIdle();
  EXPECT_TRUE(manager->isUpdateAvailable());
  EXPECT_FALSE(manager->isDownloading());
  EXPECT_EQ(sim().network.requests().size(), 1u);
  EXPECT_TRUE(sim().system.openedURLs().empty());
}

TEST_F(UpdateInstall, AnAddressThatCannotBeMadeOpensTheLandingPageInstead) {
  serveMarker("3.0|https://bücher.example/Quorrel 3.0.zip");
  check(false);
  EXPECT_TRUE(manager->isUpdateAvailable());
  EXPECT_EQ(manager->downloadURL(), std::nullopt);
  install();
  EXPECT_EQ(sim().alerts.shown().size(), 1u);
  EXPECT_EQ(sim().network.requests().size(), 2u);  // the two page checks only
  EXPECT_EQ(sim().system.openedURLs(), std::vector<std::string>{kPage});
  EXPECT_FALSE(manager->isDownloading());
}

TEST_F(UpdateInstall, APackageManagedCopyOpensTheLandingPageAndReplacesNothing) {
  serveArchive(bundleEntries("Quorrel.app", kOwnIdentifier, signer()));
  sim().bundles.setManagedByPackageManager(true);
  install();
  ASSERT_EQ(sim().alerts.shown().size(), 1u);
  EXPECT_EQ(sim().alerts.shown()[0].informativeText,
            "Currently installed: v1.0.0.\n\nEnglish\n\nThis copy is updated by the package manager. Open the "
            "download page now?");
  EXPECT_EQ(sim().alerts.shown()[0].buttons, (std::vector<std::string>{"Install Now", "Later"}));
  EXPECT_EQ(sim().network.requests().size(), 1u);  // the page check only: nothing is downloaded
  EXPECT_EQ(sim().system.openedURLs(), std::vector<std::string>{kPage});
  EXPECT_TRUE(sim().processes.launches().empty());
  EXPECT_FALSE(manager->isDownloading());
  EXPECT_EQ(fixture.sim.files.listFolder(sim::SimFiles::kTemporaryDirectory), std::vector<std::string>{});
  dispatch().advance(1);
  EXPECT_EQ(sim().application.terminateCount(), 0);

  // The same offer in the user's own bundle installs itself.
  sim().bundles.setManagedByPackageManager(false);
  install();
  EXPECT_EQ(sim().processes.launches().size(), 1u);
  EXPECT_EQ(sim().system.openedURLs(), std::vector<std::string>{kPage});
}

TEST_F(UpdateInstall, WorkFoldersOfEarlierAttemptsAreRemovedAtStart) {
  const std::string tmp = sim::SimFiles::kTemporaryDirectory;
  sim().files.writeFile(tmp + "/QuorrelUpdate-7F0C2A8E-0000-4000-8000-000000000000/update.zip", "old");
  sim().files.writeFile(tmp + "/QuorrelUpdate-1B2C3D4E-0000-4000-8000-000000000000/extracted/Quorrel.app/x", "old");
  sim().files.writeFile(tmp + "/someone-else/file", "kept");
  sim().files.writeFile(tmp + "/QuorrelUpdate.txt", "kept");
  sim().files.writeFile(tmp + "/quorrel-download-Xa91Qz", "partial");
  sim().files.writeFile(tmp + "/quorrel-downloads", "kept");
  manager->removeLeftoverWorkFolders();
  EXPECT_EQ(sim().files.listFolder(tmp), (std::vector<std::string>{tmp + "/QuorrelUpdate.txt",
                                                                   tmp + "/quorrel-downloads", tmp + "/someone-else"}));
}

TEST_F(UpdateInstall, GoodArchiveIsInstalledByTheScriptAndTheAppQuits) {
  serveArchive(bundleEntries("Quorrel.app", kOwnIdentifier, signer()));
  install();

  const std::string work = workFolder();
  ASSERT_FALSE(work.empty());
  EXPECT_TRUE(sim().files.fileContents(work + "/update.zip").has_value());
  const std::string scriptPath = work + "/install_update.sh";
  const auto script = sim().files.fileContents(scriptPath);
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(sim().files.permissions(scriptPath), 0755u);
  EXPECT_TRUE(script->starts_with("#!/bin/bash\nOLD_APP=\"/Applications/Quorrel.app\"\nNEW_APP=\"" + work +
                                  "/extracted/Quorrel.app\"\nWORK_DIR=\"" + work + "\"\nPID=4242\n"));
  ASSERT_EQ(sim().processes.launches().size(), 1u);
  EXPECT_EQ(sim().processes.launches()[0].executable, "/bin/bash");
  EXPECT_EQ(sim().processes.launches()[0].arguments, std::vector<std::string>{scriptPath});
  EXPECT_FALSE(manager->isDownloading());
  EXPECT_TRUE(sim().system.openedURLs().empty());

  EXPECT_EQ(sim().application.terminateCount(), 0);
  dispatch().advance(0.25);
  EXPECT_EQ(sim().application.terminateCount(), 1);
}

TEST_F(UpdateInstall, FindsTheBundleInASubFolderAndSkipsHiddenOnes) {
  Entries entries = bundleEntries(".hidden/Quorrel.app", kOwnIdentifier, signer());
  entries.merge(bundleEntries("Other.app", "com.example.other", signer()));
  entries.merge(bundleEntries("Release 2.0/Quorrel.APP", kOwnIdentifier, signer()));
  serveArchive(entries);
  install();
  ASSERT_EQ(sim().processes.launches().size(), 1u);
  EXPECT_NE(sim().files.fileContents(workFolder() + "/install_update.sh")->find(
                "/extracted/Release 2.0/Quorrel.APP\"\n"),
            std::string::npos);
}

TEST_F(UpdateInstall, ASignedDowngradeIsRefusedWithItsReasonLogged) {
  DiagnosticLogCapture log;
  serveArchive(bundleEntries("Quorrel.app", kOwnIdentifier, signer(), "0.1"));
  install();
  expectFallback();
  EXPECT_TRUE(log.contains("Update: the new bundle is version 0.1, not the offered 2.0; opening the archive's "
                           "address in the browser"));
}

TEST_F(UpdateInstall, SecondClickWhileInstallingDoesNothing) {
  sim().network.setResponse(kArchiveURL, {200, sim::SimFiles::makeArchive({}), true, 5});
  install();
  ASSERT_TRUE(manager->isDownloading());
  manager->confirmAndInstall();
  dispatch().runUntilIdle();
  EXPECT_EQ(sim().alerts.shown().size(), 1u);
  EXPECT_EQ(sim().network.requests().size(), 2u);
}

TEST_F(UpdateInstall, EveryBadArchiveTakesTheBrowserFallback) {
  struct Case {
    const char* name;
    std::function<void(InstallRig&)> arrange;
  };
  const auto good = [](InstallRig& t) {
    t.serveArchive(bundleEntries("Quorrel.app", kOwnIdentifier, t.signer()));
  };
  const Case cases[] = {
      {"404", [](InstallRig& t) { t.sim().network.setResponse(kArchiveURL, {404, "", true, 0}); }},
      {"transport error", [](InstallRig& t) { t.sim().network.setTransportError(kArchiveURL, "reset"); }},
      {"not HTTP", [](InstallRig& t) { t.sim().network.setResponse(kArchiveURL, {200, "", false, 0}); }},
      {"another identifier",
       [](InstallRig& t) { t.serveArchive(bundleEntries("Quorrel.app", "com.example.other", t.signer())); }},
      {"unsigned", [](InstallRig& t) { t.serveArchive(bundleEntries("Quorrel.app", kOwnIdentifier, "")); }},
      {"other signer",
       [](InstallRig& t) { t.serveArchive(bundleEntries("Quorrel.app", kOwnIdentifier, "someone-else")); }},
      {"corrupt", [](InstallRig& t) { t.sim().network.setResponse(kArchiveURL, {200, "PK\x03\x04junk", true, 0}); }},
      {"zip slip",
       [](InstallRig& t) {
         Entries entries = bundleEntries("Quorrel.app", kOwnIdentifier, t.signer());
         entries["../../evil"] = "x";
         t.serveArchive(entries);
       }},
      {"no bundle", [](InstallRig& t) { t.serveArchive({{"README", "x"}}); }},
      {"signed older version",
       [](InstallRig& t) { t.serveArchive(bundleEntries("Quorrel.app", kOwnIdentifier, t.signer(), "0.1")); }},
      {"signed version other than the offered one",
       [](InstallRig& t) { t.serveArchive(bundleEntries("Quorrel.app", kOwnIdentifier, t.signer(), "2.1")); }},
      {"signed bundle without a version",
       [](InstallRig& t) { t.serveArchive(bundleEntries("Quorrel.app", kOwnIdentifier, t.signer(), "")); }},
      {"offered version not newer than the running one",
       [good](InstallRig& t) {
         good(t);
         t.sim().bundles.setMainBundleShortVersion("2.0");
       }},
      {"quote in installed path",
       [good](InstallRig& t) {
         good(t);
         t.sim().bundles.setMainBundlePath("/Applications/Q\"uorrel.app");
       }},
      {"dollar in archive path",
       [](InstallRig& t) { t.serveArchive(bundleEntries("$(reboot)/Quorrel.app", kOwnIdentifier, t.signer())); }},
      {"not running from a bundle",
       [good](InstallRig& t) {
         good(t);
         t.sim().bundles.setMainBundlePath(std::nullopt);
       }},
      {"work folder fails",
       [good](InstallRig& t) {
         good(t);
         t.sim().files.setFailure("createDirectory", 13);
       }},
      {"move fails",
       [good](InstallRig& t) {
         good(t);
         t.sim().files.setFailure("moveItem", 13);
       }},
      {"script write fails",
       [good](InstallRig& t) {
         good(t);
         t.sim().files.setFailure("writeFileAtomically", 28);
       }},
      {"permissions fail",
       [good](InstallRig& t) {
         good(t);
         t.sim().files.setFailure("setPosixPermissions", 1);
       }},
      {"bash does not start",
       [good](InstallRig& t) {
         good(t);
         t.sim().processes.setLaunchStatus(2);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallRig t;
    c.arrange(t);
    t.install();
    t.expectFallback();
  }
}

}  // namespace
}  // namespace quorrel::test_support
