#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "base/thread_dispatch.h"
#include "loopback_server.h"
#include "platform/linux/system/linux_bundles.h"
#include "platform/linux/system/linux_files.h"
#include "platform/linux/system/linux_processes.h"
#include "platform/linux/update/linux_bundle_signing.h"
#include "platform/linux/update/linux_code_signature.h"
#include "platform/linux/update/linux_network.h"
#include "platform/sim/sim_platform.h"
#include "services/app_language.h"
#include "support/read_file.h"
#include "test_archives.h"
#include "update/update_manager.h"

namespace quorrel::test_support {
namespace {

constexpr const char* kIdentifier = "com.tovarek.quorrel";

void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << content;
  chmod(path.c_str(), mode);
}

// The installed version, and the one the tests offer.
constexpr const char* kInstalledVersion = "1.0";
constexpr const char* kOfferedVersion = "2.0";

std::string info(const std::string& identifier, const std::string& version = kInstalledVersion) {
  return R"({"CFBundleExecutable":"quorrel","CFBundleIdentifier":")" + identifier +
         R"(","CFBundleShortVersionString":")" + version + R"("})";
}

// Makes a bundle folder at `path` with the given identifier and version.
void makeBundle(const std::string& path, const std::string& identifier,
                const std::string& version = kInstalledVersion) {
  std::system(("mkdir -p '" + path + "/Contents/Linux'").c_str());
  writeFile(path + "/Contents/Info.json", info(identifier, version));
  writeFile(path + "/Contents/Linux/quorrel", "#!/bin/sh\n", 0755);
}

// The zip entries for everything in `folder`, named below `prefix`.
void collectEntries(const std::string& folder, const std::string& prefix, std::vector<ZipEntry>& out) {
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    lstat((folder + "/" + name).c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      out.push_back({prefix + name + "/", "", 0755, ZipEntry::Kind::folder, ""});
      collectEntries(folder + "/" + name, prefix + name + "/", out);
    } else {
      out.push_back({prefix + name, readFile(folder + "/" + name), st.st_mode & 0777u, ZipEntry::Kind::file, ""});
    }
  }
  closedir(dir);
}

// Limits small enough for a test to pass them: 4 MiB or 500 entries unpacked, and a download
// deadline of one second plus a millisecond per announced byte.
linux_backend::UnpackLimits testUnpackLimits() { return {4 * 1024 * 1024, 500}; }
linux_backend::NetworkLimits testNetworkLimits() {
  linux_backend::NetworkLimits limits;
  limits.downloadBaseSeconds = 1;
  limits.minimumBytesPerSecond = 1000;
  return limits;
}

// The Linux signature check, noting whether it ever ran on the main queue.
struct RecordingSignature : platform::CodeSignature {
  explicit RecordingSignature(Queue& main) : main(main) {}
  bool isValidlySigned(const std::string& bundlePath, const std::string& signer) const override {
    ++calls;
    if (main.isCurrent()) calledOnMain = true;
    return real.isValidlySigned(bundlePath, signer);
  }
  Queue& main;
  linux_backend::LinuxCodeSignature real;
  mutable std::atomic<int> calls{0};
  mutable std::atomic<bool> calledOnMain{false};
};

// The update manager over the Linux files, network, bundles and signatures; the rest simulated.
struct LinuxRig {
  LinuxRig(Dispatcher& dispatcher, sim::SimPlatform& sim, const std::string& installedExecutable,
           const std::string& downloadFolder)
      : files(testUnpackLimits()),
        network(dispatcher, downloadFolder, testNetworkLimits()),
        bundles("x", "1.0.0", installedExecutable),
        signature(dispatcher.main()),
        language(sim.settings, sim.system),
        manager(UpdateManager::create({dispatcher, sim.settings, network, bundles, files, sim.processes,
                                       signature, sim.alerts, sim.application, sim.system, language})) {}

  linux_backend::LinuxFiles files;
  linux_backend::LinuxNetwork network;
  linux_backend::LinuxBundles bundles;
  RecordingSignature signature;
  AppLanguage language;
  std::shared_ptr<UpdateManager> manager;
};

class LinuxUpdateInstall : public ::testing::Test {
 public:
  void SetUp() override {
    char folder[] = "/tmp/quorrel-install-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    for (const char* sub : {"/served", "/stage", "/tmp"}) mkdir((root_ + sub).c_str(), 0755);
    makeBundle(root_ + "/Applications/Quorrel.app", kIdentifier);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    server_ = std::make_unique<LoopbackServer>(root_ + "/served");
    ASSERT_NE(server_->port(), 0);
    keys_ = linux_backend::generateSigningKeyPair();
    sim_.settings.setValue(UpdateManager::kSigningKeyKey, keys_.publicKeyHex);
    rig_ = std::make_unique<LinuxRig>(dispatcher_, sim_, root_ + "/Applications/Quorrel.app/Contents/Linux/quorrel",
                                      root_ + "/tmp");
  }
  void TearDown() override {
    rig_.reset();
    unsetenv("TMPDIR");
    std::system(("rm -rf '" + root_ + "'").c_str());
  }

  // A signed bundle in the staging folder at `relative`, for example "Quorrel.app".
  std::string stagedBundle(const std::string& relative, const std::string& identifier = kIdentifier,
                           const std::string& version = kOfferedVersion) {
    const std::string path = root_ + "/stage/" + relative;
    makeBundle(path, identifier, version);
    EXPECT_TRUE(linux_backend::signBundle(path, keys_.secretKeyHex));
    return path;
  }
  std::vector<ZipEntry> stagedEntries() {
    std::vector<ZipEntry> entries;
    collectEntries(root_ + "/stage", "", entries);
    return entries;
  }
  void serve(const std::vector<ZipEntry>& entries) { ASSERT_TRUE(writeZip(root_ + "/served/u.zip", entries)); }

  // Offers the archive, answers "Install Now" and runs until the installation has ended.
  void install(const std::string& path = "/files/u.zip") {
    std::promise<void> finished;
    Subscription done;
    main_.post([&] {
      UpdateManager& manager = *rig_->manager;
      manager.offerUpdate(kOfferedVersion, server_->url(path));
      done = manager.isDownloading.subscribe([&](const bool& busy) {
        if (!busy) finished.set_value();
      });
      sim_.alerts.chooseNext(0);
      manager.confirmAndInstall();
    });
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Let the main queue finish what it is doing before the test reads the results.
    std::promise<void> drained;
    main_.post([&] {
      done.reset();
      drained.set_value();
    });
    drained.get_future().wait();
  }

  // True when the last installation opened the archive in the browser and started nothing.
  bool tookFallback(std::size_t openedBefore, const std::string& path = "/files/u.zip") const {
    const auto& opened = sim_.system.openedURLs();
    return opened.size() == openedBefore + 1 && opened.back() == server_->url(path) &&
           sim_.processes.launches().empty();
  }

  // Checks that a failed installation left the temporary folder empty, the installed bundle as
  // it was and nothing beside the test's own folders.
  void expectNothingLeftOrChanged() const {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/tmp")) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::string>{});
    struct stat st {};
    ASSERT_EQ(lstat((root_ + "/Applications/Quorrel.app").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(readFile(root_ + "/Applications/Quorrel.app/Contents/Info.json"), info(kIdentifier));
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) top.push_back(entry.path().filename());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"Applications", "served", "stage", "tmp"}));
  }

  std::string root_;
  std::unique_ptr<LoopbackServer> server_;
  linux_backend::SigningKeyPair keys_;
  ThreadQueue main_{"main"};
  ThreadDispatcher dispatcher_{main_};
  sim::SimPlatform sim_{dispatcher_};
  std::unique_ptr<LinuxRig> rig_;
};

TEST_F(LinuxUpdateInstall, SignedBundleIsHandedToTheScript) {
  for (const char* relative : {"Quorrel.app", "Release/Quorrel.app"}) {
    SCOPED_TRACE(relative);
    std::system(("rm -rf '" + root_ + "/stage/'*").c_str());
    stagedBundle(relative);
    serve(stagedEntries());
    const auto launchesBefore = sim_.processes.launches().size();
    install();
    ASSERT_EQ(sim_.processes.launches().size(), launchesBefore + 1);
    const std::string scriptPath = sim_.processes.launches().back().arguments.at(0);
    const std::string workDir = scriptPath.substr(0, scriptPath.rfind('/'));
    struct stat st {};
    ASSERT_EQ(stat(scriptPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(stat(workDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(readFile(scriptPath).substr(0, 200).find("#!/bin/bash\nOLD_APP=\"" + root_ +
                                                      "/Applications/Quorrel.app\"\nNEW_APP=\"" + workDir +
                                                      "/extracted/" + relative + "\"\n"),
              0u);
    EXPECT_NE(readFile(scriptPath).find("    /usr/bin/pkexec "), std::string::npos);
    EXPECT_TRUE(sim_.system.openedURLs().empty());
    // Hashing the bundle never holds up the main thread.
    EXPECT_GT(rig_->signature.calls, 0);
    EXPECT_FALSE(rig_->signature.calledOnMain);

    // The quit follows a quarter of a second later.
    std::promise<int> quits;
    main_.postAfter(UpdateManager::kQuitDelay + std::chrono::milliseconds(50),
                    [&] { quits.set_value(sim_.application.terminateCount()); });
    EXPECT_EQ(quits.get_future().get(), static_cast<int>(launchesBefore) + 1);
  }
}

TEST_F(LinuxUpdateInstall, EveryBadArchiveTakesTheFallbackWithNothingRun) {
  struct Case {
    const char* name;
    std::function<std::vector<ZipEntry>(LinuxUpdateInstall&)> archive;
  };
  const Case cases[] = {
      {"another identifier",
       [](LinuxUpdateInstall& t) {
         t.stagedBundle("Quorrel.app", "com.example.other");
         return t.stagedEntries();
       }},
      {"unsigned",
       [](LinuxUpdateInstall& t) {
         makeBundle(t.root_ + "/stage/Quorrel.app", kIdentifier, kOfferedVersion);
         return t.stagedEntries();
       }},
      {"signed by another key",
       [](LinuxUpdateInstall& t) {
         const auto path = t.stagedBundle("Quorrel.app");
         linux_backend::signBundle(path, linux_backend::generateSigningKeyPair().secretKeyHex);
         return t.stagedEntries();
       }},
      {"tampered file",
       [](LinuxUpdateInstall& t) {
         writeFile(t.stagedBundle("Quorrel.app") + "/Contents/Linux/quorrel", "#!/bin/sh\nrm -rf ~\n", 0755);
         return t.stagedEntries();
       }},
      {"added file",
       [](LinuxUpdateInstall& t) {
         writeFile(t.stagedBundle("Quorrel.app") + "/Contents/extra", "x");
         return t.stagedEntries();
       }},
      {"signed older version, offered as newer",
       [](LinuxUpdateInstall& t) {
         t.stagedBundle("Quorrel.app", kIdentifier, "0.1");
         return t.stagedEntries();
       }},
      {"signed version other than the offered one",
       [](LinuxUpdateInstall& t) {
         t.stagedBundle("Quorrel.app", kIdentifier, "2.0.1");
         return t.stagedEntries();
       }},
      {"a file beside the signature",
       [](LinuxUpdateInstall& t) {
         writeFile(t.stagedBundle("Quorrel.app") + "/Contents/_CodeSignature/payload.so", "x", 0755);
         return t.stagedEntries();
       }},
      {"a folder beside the signature",
       [](LinuxUpdateInstall& t) {
         mkdir((t.stagedBundle("Quorrel.app") + "/Contents/_CodeSignature/more").c_str(), 0755);
         return t.stagedEntries();
       }},
      {"zip slip",
       [](LinuxUpdateInstall& t) {
         t.stagedBundle("Quorrel.app");
         auto entries = t.stagedEntries();
         entries.push_back({"../../escaped", "x", 0644, ZipEntry::Kind::file, ""});
         return entries;
       }},
      {"absolute path",
       [](LinuxUpdateInstall& t) {
         t.stagedBundle("Quorrel.app");
         auto entries = t.stagedEntries();
         entries.push_back({t.root_ + "/escaped", "x", 0644, ZipEntry::Kind::file, ""});
         return entries;
       }},
      {"link leading out",
       [](LinuxUpdateInstall& t) {
         t.stagedBundle("Quorrel.app");
         auto entries = t.stagedEntries();
         entries.push_back({"Quorrel.app/out", "", 0777, ZipEntry::Kind::symlink, "../../../.."});
         return entries;
       }},
      {"corrupt bytes", [](LinuxUpdateInstall&) { return std::vector<ZipEntry>{}; }},
      {"link as the bundle root",
       [](LinuxUpdateInstall& t) {
         // A genuine signed bundle re-wrapped with a link in its place: the link would be
         // verified through and then moved over the installed application.
         t.stagedBundle("Real/Quorrel.app");
         auto entries = t.stagedEntries();
         entries.push_back({"Quorrel.app", "", 0777, ZipEntry::Kind::symlink, "Real/Quorrel.app"});
         return entries;
       }},
      {"chain of links each inside, ending at a device",
       [](LinuxUpdateInstall& t) {
         // Read lexically, twelve "d/" then twelve "../" and "dev/zero" stay inside; with d a
         // link to "." the path climbs twelve folders, past the root to the device.
         t.stagedBundle("Quorrel.app");
         auto entries = t.stagedEntries();
         std::erase_if(entries, [](const ZipEntry& e) { return e.name == "Quorrel.app/Contents/Info.json"; });
         std::string target;
         for (int i = 0; i < 12; ++i) target += "d/";
         for (int i = 0; i < 12; ++i) target += "../";
         entries.push_back({"Quorrel.app/Contents/d", "", 0777, ZipEntry::Kind::symlink, "."});
         entries.push_back({"Quorrel.app/Contents/Info.json", "", 0777, ZipEntry::Kind::symlink, target + "dev/zero"});
         return entries;
       }},
      {"entry beyond the unpacked size beside a signed bundle",
       [](LinuxUpdateInstall& t) {
         t.stagedBundle("Quorrel.app");
         auto entries = t.stagedEntries();
         entries.push_back({"filler", std::string(5 * 1024 * 1024, '\0'), 0644, ZipEntry::Kind::file, ""});
         return entries;
       }},
      {"more entries than a bundle holds",
       [](LinuxUpdateInstall& t) {
         t.stagedBundle("Quorrel.app");
         auto entries = t.stagedEntries();
         for (int i = 0; i < 600; ++i) entries.push_back({"many/" + std::to_string(i), "x", 0644, ZipEntry::Kind::file, ""});
         return entries;
       }},
      {"folders beyond the entry count beside a signed bundle",
       [](LinuxUpdateInstall& t) {
         t.stagedBundle("Quorrel.app");
         auto entries = t.stagedEntries();
         for (int i = 0; i < 60; ++i) entries.push_back({std::to_string(i) + "t/d/d/d/d/d/d/d/d/f", "x", 0644, ZipEntry::Kind::file, ""});
         return entries;
       }},
      {"a file 32000 folders down beside a signed bundle",
       [](LinuxUpdateInstall& t) {
         t.stagedBundle("Quorrel.app");
         auto entries = t.stagedEntries();
         std::string deep;
         for (int i = 0; i < 32000; ++i) deep += "d/";
         entries.push_back({deep + "f", "x", 0644, ZipEntry::Kind::file, ""});
         return entries;
       }},
      {"information file beyond its size, signed",
       [](LinuxUpdateInstall& t) {
         const std::string path = t.root_ + "/stage/Quorrel.app";
         makeBundle(path, kIdentifier, kOfferedVersion);
         writeFile(path + "/Contents/Info.json", info(kIdentifier, kOfferedVersion) + std::string(100 * 1024, ' '));
         EXPECT_TRUE(linux_backend::signBundle(path, t.keys_.secretKeyHex));
         return t.stagedEntries();
       }},
      {"signature file beyond its size",
       [](LinuxUpdateInstall& t) {
         const std::string path = t.stagedBundle("Quorrel.app");
         const std::string signature = path + "/" + linux_backend::kSignatureFolder + "/" + linux_backend::kSignatureName;
         writeFile(signature, readFile(signature) + std::string(4096, '\n'));
         return t.stagedEntries();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    serve(c.archive(*this));
    if (std::string(c.name) == "corrupt bytes") writeFile(root_ + "/served/u.zip", "PK\x03\x04 not a zip at all");
    const auto openedBefore = sim_.system.openedURLs().size();
    install();
    EXPECT_TRUE(tookFallback(openedBefore));
    EXPECT_FALSE(rig_->manager->isDownloading());
    expectNothingLeftOrChanged();
  }
}

// The administrator path of the script, run as it would run under pkexec, on a verified bundle
// that was changed after its verification.
TEST_F(LinuxUpdateInstall, AChangeAfterVerificationChangesNothingThatIsInstalledWithAdministratorRights) {
  struct Case {
    const char* name;
    std::function<void(const std::string& newApp)> change;
    bool installs;
  };
  const Case cases[] = {
      {"nothing changed", [](const std::string&) {}, true},
      {"a file replaced",
       [](const std::string& app) { writeFile(app + "/Contents/Linux/quorrel", "#!/bin/sh\nrm -rf ~\n", 0755); }, false},
      {"a file added", [](const std::string& app) { writeFile(app + "/Contents/Linux/helper", "x", 0755); }, false},
      {"a link added", [](const std::string& app) { symlink("/etc", (app + "/Contents/etc").c_str()); }, false},
      {"a file added to the signature folder",
       [](const std::string& app) { writeFile(app + "/Contents/_CodeSignature/extra", "x"); }, false},
      {"files and manifest replaced alike",
       [](const std::string& app) {
         writeFile(app + "/Contents/Linux/quorrel", "#!/bin/sh\nrm -rf ~\n", 0755);
         linux_backend::signBundle(app, linux_backend::generateSigningKeyPair().secretKeyHex);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    stagedBundle("Quorrel.app");
    serve(stagedEntries());
    const auto launchesBefore = sim_.processes.launches().size();
    install();
    ASSERT_EQ(sim_.processes.launches().size(), launchesBefore + 1);
    const std::string script = readFile(sim_.processes.launches().back().arguments.at(0));
    std::istringstream lines(script);
    std::string line;
    std::string privileged;
    std::string newApp;
    while (std::getline(lines, line)) {
      if (line.starts_with("OLD_APP=") || line.starts_with("NEW_APP=") || line.starts_with("WORK_DIR=")) {
        privileged += line + "\n";
      }
      if (line.starts_with("NEW_APP=\"")) newApp = line.substr(9, line.size() - 10);
      if (line.starts_with("    /usr/bin/pkexec ")) privileged += line.substr(std::string("    /usr/bin/pkexec ").size()) + "\n";
    }
    ASSERT_FALSE(newApp.empty());
    c.change(newApp);
    writeFile(root_ + "/privileged.sh", privileged);
    const int status = std::system(("/bin/bash '" + root_ + "/privileged.sh' >/dev/null 2>&1").c_str());
    EXPECT_EQ(status == 0, c.installs);
    EXPECT_EQ(readFile(root_ + "/Applications/Quorrel.app/Contents/Info.json"),
              info(kIdentifier, c.installs ? kOfferedVersion : kInstalledVersion));
    EXPECT_EQ(readFile(root_ + "/Applications/Quorrel.app/Contents/Linux/quorrel"), "#!/bin/sh\n");
  }
}

TEST_F(LinuxUpdateInstall, ATrickleDownloadEndsAtItsDeadlineWithTheFallback) {
  install("/trickle");
  EXPECT_TRUE(tookFallback(0, "/trickle"));
  expectNothingLeftOrChanged();
}

TEST_F(LinuxUpdateInstall, MissingArchiveOpensTheBrowser) {
  install();
  EXPECT_TRUE(tookFallback(0));
  expectNothingLeftOrChanged();
}

}  // namespace
}  // namespace quorrel::test_support
