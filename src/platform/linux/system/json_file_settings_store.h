#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "base/dispatch.h"
#include "platform/settings_store.h"

namespace quorrel::linux_backend {

// The user's settings as one JSON object in `<folder>/settings.json`. Reads and writes work on
// the in-memory copy at once; changes reach the disk by atomic replacement, coalesced into one
// write at most `kFlushDelay` after the first unsaved change, and at `flush` (quit) and
// destruction. A file that does not parse, is larger than `kMaxFileBytes`, is a link or is no
// regular file is moved aside under a time-stamped name and the store starts empty; a folder that
// cannot be written is reported once. Temporary files of a write that was cut short are removed
// at start. The main thread only takes a copy of the values; encoding and writing happen on
// `diskQueue`, and a write that finishes after a newer one is dropped, so the newest values
// always win. Reports go to `out` (standard output in the app). Main thread only.
class JsonFileSettingsStore : public platform::SettingsStore {
 public:
  static constexpr Duration kFlushDelay = std::chrono::milliseconds(250);
  // A settings file larger than this is not read but kept aside like one that does not parse.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
  static constexpr const char* kFileName = "settings.json";
  using Clock = std::function<std::time_t()>;

  JsonFileSettingsStore(Queue& mainQueue, std::shared_ptr<Queue> diskQueue, std::string folder,
                        std::ostream& out, Clock clock = [] { return std::time(nullptr); });
  ~JsonFileSettingsStore() override;
  JsonFileSettingsStore(const JsonFileSettingsStore&) = delete;
  JsonFileSettingsStore& operator=(const JsonFileSettingsStore&) = delete;

  std::optional<platform::SettingValue> value(const std::string& key) const override;
  void setValue(const std::string& key, platform::SettingValue value) override;
  void removeValue(const std::string& key) override;
  void flush() override;

  const std::string& filePath() const { return path_; }
  // How many times the file was replaced on disk. Any thread.
  int diskWriteCount() const { return disk_->writeCount.load(); }

 private:
  void load();
  void keepAside(const std::string& reason);
  void markChanged();
  // Hands a copy of the values to the disk queue.
  void write();

  // What the disk queue's writes share with the store; it outlives the store for a write still
  // queued at its destruction.
  struct DiskState {
    std::mutex writing;
    // The newest generation on disk; an older one arriving later is not written.
    std::uint64_t writtenGeneration = 0;
    std::atomic<int> writeCount{0};
  };
  // Encodes and replaces the file unless a newer generation is already there; 0 or an errno.
  static int writeGeneration(DiskState& disk, const std::string& folder, const std::string& path,
                             const platform::SettingTable& values, std::uint64_t generation);
  void reportWriteFailure(int error);

  Queue& mainQueue_;
  const std::shared_ptr<Queue> diskQueue_;
  const std::shared_ptr<DiskState> disk_ = std::make_shared<DiskState>();
  // Shared with queued failure reports, which do nothing once the store is gone.
  const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::uint64_t nextGeneration_ = 1;
  const std::string folder_;
  const std::string path_;
  std::ostream& out_;
  const Clock clock_;
  platform::SettingTable values_;
  bool hasUnsavedChanges_ = false;
  // Set when an unreadable file could not be moved aside: it is never overwritten.
  bool savingDisabled_ = false;
  bool reportedWriteFailure_ = false;
  WorkItem pendingWrite_;
};

}  // namespace quorrel::linux_backend
