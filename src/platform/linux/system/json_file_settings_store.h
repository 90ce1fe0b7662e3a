#pragma once

#include <ctime>
#include <functional>
#include <ostream>
#include <string>

#include "base/dispatch.h"
#include "platform/settings_store.h"

namespace quorrel::linux_backend {

// The user's settings as one JSON object in `<folder>/settings.json`. Reads and writes work on
// the in-memory copy at once; changes reach the disk by atomic replacement, coalesced into one
// write at most `kFlushDelaySeconds` after the first unsaved change, and at `flush` (quit) and
// destruction. A file that does not parse, is larger than `kMaxFileBytes`, is a link or is no
// regular file is moved aside under a time-stamped name and the store starts empty; a folder that
// cannot be written is reported once. Temporary files of a write that was cut short are removed
// at start. Reports go to `out` (standard
// output in the app). Main thread only.
class JsonFileSettingsStore : public platform::SettingsStore {
 public:
  static constexpr double kFlushDelaySeconds = 0.25;
  // A settings file larger than this is not read but kept aside like one that does not parse.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
  static constexpr const char* kFileName = "settings.json";
  using Clock = std::function<std::time_t()>;

  JsonFileSettingsStore(Queue& mainQueue, std::string folder, std::ostream& out,
                        Clock clock = [] { return std::time(nullptr); });
  ~JsonFileSettingsStore() override;
  JsonFileSettingsStore(const JsonFileSettingsStore&) = delete;
  JsonFileSettingsStore& operator=(const JsonFileSettingsStore&) = delete;

  std::optional<platform::SettingValue> value(const std::string& key) const override;
  void setValue(const std::string& key, platform::SettingValue value) override;
  void removeValue(const std::string& key) override;
  void flush() override;

  const std::string& filePath() const { return path_; }
  // How many times the file was replaced on disk.
  int diskWriteCount() const { return diskWriteCount_; }

 private:
  void load();
  void keepAside(const std::string& reason);
  void markChanged();
  void write();

  Queue& mainQueue_;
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
  int diskWriteCount_ = 0;
};

}  // namespace quorrel::linux_backend
