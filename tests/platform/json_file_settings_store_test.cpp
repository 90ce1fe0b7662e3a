#include "platform/linux/system/json_file_settings_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <sstream>

#include "base/virtual_dispatch.h"
#include "temp_folder.h"

namespace quorrel::linux_backend {
namespace {

using test_support::TempFolder;

constexpr std::time_t kMarch1st2025 = 1740820502;  // 2025-03-01T09:15:02Z

// A disk queue that runs its tasks only when the test says so, to show what the main queue
// does without it.
class HeldQueue : public Queue {
 public:
  void post(Task task) override { tasks_.push_back(std::move(task)); }
  WorkItem postAfter(Duration, Task task) override {
    post(std::move(task));
    return WorkItem();
  }
  const std::string& label() const override { return label_; }
  bool isCurrent() const override { return false; }
  std::size_t waiting() const { return tasks_.size(); }
  void runAll() {
    auto tasks = std::exchange(tasks_, {});
    for (auto& task : tasks) task();
  }

 private:
  std::string label_ = "held";
  std::vector<Task> tasks_;
};

class JsonFileSettingsStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<JsonFileSettingsStore> open(std::shared_ptr<Queue> diskQueue = nullptr) {
    if (!diskQueue) diskQueue = dispatch.makeSerialQueue("com.tovarek.quorrel.settings");
    return std::make_unique<JsonFileSettingsStore>(dispatch.main(), std::move(diskQueue),
                                                   folder.path() + "/quorrel", out,
                                                   [] { return kMarch1st2025; });
  }
  std::string settingsPath() const { return folder.path() + "/quorrel/settings.json"; }
  std::vector<std::string> filesInStoreFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() + "/quorrel")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder folder;
  VirtualDispatcher dispatch;
  std::ostringstream out;
};

TEST_F(JsonFileSettingsStoreTest, ValuesOfEveryKindSurviveARestart) {
  const platform::SettingTable table{{"JRY:TYPE C:1", 0.4}};
  {
    auto store = open();
    store->setValue("quorrel_audio_boost", true);
    store->setValue("quorrel_audio_volume", 0.7);
    store->setValue("quorrel_language_override", "de");
    store->setValue("quorrel_saved_brightness", table);
  }
  auto store = open();
  EXPECT_EQ(store->boolValue("quorrel_audio_boost"), true);
  EXPECT_EQ(store->doubleValue("quorrel_audio_volume"), 0.7);
  EXPECT_EQ(store->stringValue("quorrel_language_override"), "de");
  EXPECT_EQ(store->tableValue("quorrel_saved_brightness"), table);
  EXPECT_FALSE(store->contains("quorrel_sync_displays"));
  EXPECT_EQ(out.str(), "");
}

TEST_F(JsonFileSettingsStoreTest, WritesCoalesceAndTheLastValueReachesDiskWithinTheDelay) {
  auto store = open();
  for (int step = 0; step <= 120; ++step) store->setValue("quorrel_audio_volume", step / 100.0);
  EXPECT_EQ(store->doubleValue("quorrel_audio_volume"), 1.2);
  EXPECT_FALSE(std::filesystem::exists(settingsPath()));

  dispatch.advance(JsonFileSettingsStore::kFlushDelay);
  EXPECT_EQ(store->diskWriteCount(), 1);
  EXPECT_NE(TempFolder::read(settingsPath()).find("\"quorrel_audio_volume\": 1.2"), std::string::npos);
  // No temporary file is left behind.
  EXPECT_EQ(filesInStoreFolder(), std::vector<std::string>{"settings.json"});

  // A later change starts a new delay.
  store->removeValue("quorrel_audio_volume");
  dispatch.advance(JsonFileSettingsStore::kFlushDelay);
  EXPECT_EQ(store->diskWriteCount(), 2);
  EXPECT_EQ(TempFolder::read(settingsPath()).find("quorrel_audio_volume"), std::string::npos);
}

TEST_F(JsonFileSettingsStoreTest, TheMainQueueHandsTheWriteToTheDiskQueueAndTheNewestValuesWin) {
  auto disk = std::make_shared<HeldQueue>();
  auto store = open(disk);
  store->setValue("quorrel_audio_volume", 0.3);
  dispatch.advance(JsonFileSettingsStore::kFlushDelay);
  // The main queue's turn ended without touching the disk.
  EXPECT_EQ(disk->waiting(), 1u);
  EXPECT_FALSE(std::filesystem::exists(settingsPath()));

  // A newer value flushed at quit reaches the disk at once; the older write, finishing later,
  // does not overwrite it.
  store->setValue("quorrel_audio_volume", 0.8);
  store->flush();
  EXPECT_NE(TempFolder::read(settingsPath()).find("\"quorrel_audio_volume\": 0.8"), std::string::npos);
  disk->runAll();
  EXPECT_NE(TempFolder::read(settingsPath()).find("\"quorrel_audio_volume\": 0.8"), std::string::npos);
  EXPECT_EQ(store->diskWriteCount(), 1);

  // A write still queued when the store goes is harmless.
  store->setValue("quorrel_audio_volume", 0.5);
  dispatch.advance(JsonFileSettingsStore::kFlushDelay);
  store->setValue("quorrel_audio_volume", 0.6);
  store.reset();
  disk->runAll();
  dispatch.runUntilIdle();
  EXPECT_NE(TempFolder::read(settingsPath()).find("\"quorrel_audio_volume\": 0.6"), std::string::npos);
}

TEST_F(JsonFileSettingsStoreTest, FlushWritesAtOnceAndOnlyWhenSomethingChanged) {
  auto store = open();
  store->flush();
  EXPECT_EQ(store->diskWriteCount(), 0);
  store->setValue("quorrel_ultra_dim", false);
  store->flush();
  EXPECT_EQ(store->diskWriteCount(), 1);
  dispatch.advance(1.0);
  EXPECT_EQ(store->diskWriteCount(), 1);
  struct stat info {};
  ASSERT_EQ(::stat(settingsPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(JsonFileSettingsStoreTest, AFileThatDoesNotParseIsKeptAsideAndTheStoreStartsEmpty) {
  for (const std::string contents : {"{\"quorrel_audio_volume\": 0.5", "[1, 2]", ""}) {
    SCOPED_TRACE(contents);
    std::filesystem::remove_all(folder.path() + "/quorrel");
    std::filesystem::create_directories(folder.path() + "/quorrel");
    TempFolder::write(settingsPath(), contents);
    out.str("");

    auto store = open();
    EXPECT_FALSE(store->contains("quorrel_audio_volume"));
    const std::string aside = settingsPath() + ".unreadable-20250301T091502Z";
    EXPECT_EQ(TempFolder::read(aside), contents);
    EXPECT_NE(out.str().find("kept as " + aside), std::string::npos) << out.str();

    store->setValue("quorrel_audio_volume", 0.9);
    store->flush();
    EXPECT_EQ(TempFolder::read(aside), contents);
    EXPECT_EQ(open()->doubleValue("quorrel_audio_volume"), 0.9);
  }
}

TEST_F(JsonFileSettingsStoreTest, WhatIsNoSmallRegularFileIsKeptAsideWithoutBlockingOrFlooding) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
      {"link to an endless device",
       [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, "a link"},
      {"oversized file",
       [](const std::string& path) {
         TempFolder::write(path, "{\"k\": \"" + std::string(JsonFileSettingsStore::kMaxFileBytes, 'x') + "\"}");
       },
       "larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder.path() + "/quorrel");
    std::filesystem::create_directories(folder.path() + "/quorrel");
    c.make(settingsPath());
    out.str("");

    auto opening = std::async(std::launch::async, [this] { return open(); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Releases a reader that blocked on the pipe, so that the failure is reported.
      ::close(::open(settingsPath().c_str(), O_WRONLY));
      FAIL() << "opening the store blocked";
    }
    auto store = opening.get();
    EXPECT_FALSE(store->contains("k"));
    EXPECT_NE(out.str().find(c.reason), std::string::npos) << out.str();
    const std::string aside = settingsPath() + ".unreadable-20250301T091502Z";
    EXPECT_NE(out.str().find("kept as " + aside), std::string::npos) << out.str();
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(aside, ignored)));
    store->setValue("k", 1.0);
    store->flush();
    EXPECT_EQ(open()->doubleValue("k"), 1.0);
  }
}

TEST_F(JsonFileSettingsStoreTest, TemporaryFilesOfAnInterruptedWriteAreRemovedAtStart) {
  std::filesystem::create_directories(folder.path() + "/quorrel");
  TempFolder::write(settingsPath(), R"({"k": true})");
  TempFolder::write(settingsPath() + ".tmp-a1B2c3", std::string(1000, 'x'));
  TempFolder::write(settingsPath() + ".tmp-Zz9Yy8", "{");
  TempFolder::write(folder.path() + "/quorrel/other.json.tmp-a1B2c3", "not ours");
  TempFolder::write(settingsPath() + ".unreadable-20250301T091502Z", "kept");
  EXPECT_EQ(open()->boolValue("k"), true);
  EXPECT_EQ(filesInStoreFolder(), (std::vector<std::string>{"other.json.tmp-a1B2c3", "settings.json",
                                                             "settings.json.unreadable-20250301T091502Z"}));
}

TEST_F(JsonFileSettingsStoreTest, ASecondUnreadableFileInTheSameSecondDoesNotReplaceTheFirst) {
  std::filesystem::create_directories(folder.path() + "/quorrel");
  TempFolder::write(settingsPath(), "first");
  open().reset();
  TempFolder::write(settingsPath(), "second");
  open().reset();
  EXPECT_EQ(TempFolder::read(settingsPath() + ".unreadable-20250301T091502Z"), "first");
  EXPECT_EQ(TempFolder::read(settingsPath() + ".unreadable-20250301T091502Z-2"), "second");
}

TEST_F(JsonFileSettingsStoreTest, AnUnwritableFolderIsReportedOnceAndValuesStayInMemory) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  std::filesystem::create_directories(folder.path() + "/quorrel");
  std::filesystem::permissions(folder.path() + "/quorrel", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_exec);
  auto store = open();
  store->setValue("quorrel_audio_enabled", false);
  store->flush();
  store->setValue("quorrel_audio_enabled", true);
  store->flush();
  EXPECT_EQ(store->boolValue("quorrel_audio_enabled"), true);
  EXPECT_EQ(store->diskWriteCount(), 0);
  const std::string report = out.str();
  EXPECT_NE(report.find("quorrel: Settings cannot be saved to " + settingsPath()), std::string::npos);
  EXPECT_EQ(report.find("quorrel: Settings"), report.rfind("quorrel: Settings")) << report;
}

TEST_F(JsonFileSettingsStoreTest, AFolderInTheWayOfTheStoreIsReportedAndNeverACrash) {
  // A plain file where the folder should be fails for root as well.
  TempFolder::write(folder.path() + "/quorrel", "not a folder");
  auto store = open();
  store->setValue("quorrel_sync_displays", true);
  dispatch.advance(JsonFileSettingsStore::kFlushDelay);
  EXPECT_EQ(store->boolValue("quorrel_sync_displays"), true);
  EXPECT_NE(out.str().find("quorrel: Settings cannot be saved to"), std::string::npos);
}

}  // namespace
}  // namespace quorrel::linux_backend
