#include "platform/linux/system/json_file_settings_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/utc_stamp.h"
#include "platform/linux/system/atomic_file.h"
#include "platform/linux/system/xdg_paths.h"

namespace quorrel::linux_backend {

namespace {

constexpr mode_t kOwnerReadWrite = 0600;

// "20250301T091502Z", for the name of a file kept aside.
std::string compactUtcStamp(std::time_t time) { return formatUTC(time, "%Y%m%dT%H%M%SZ"); }

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string unreadableReason(int error) {
  switch (error) {
    case ELOOP: return "a link, not a file";
    case EINVAL: return "not a regular file";
    case EFBIG: return "larger than " + std::to_string(JsonFileSettingsStore::kMaxFileBytes) + " bytes";
    default: return std::strerror(error);
  }
}

}  // namespace

JsonFileSettingsStore::JsonFileSettingsStore(Queue& mainQueue, std::shared_ptr<Queue> diskQueue,
                                             std::string folder, std::ostream& out, Clock clock)
    : mainQueue_(mainQueue),
      diskQueue_(std::move(diskQueue)),
      folder_(std::move(folder)),
      path_(folder_ + "/" + kFileName),
      out_(out),
      clock_(std::move(clock)) {
  load();
}

JsonFileSettingsStore::~JsonFileSettingsStore() {
  flush();
  *alive_ = false;
}

std::optional<platform::SettingValue> JsonFileSettingsStore::value(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void JsonFileSettingsStore::setValue(const std::string& key, platform::SettingValue value) {
  values_[key] = std::move(value);
  markChanged();
}

void JsonFileSettingsStore::removeValue(const std::string& key) {
  if (values_.erase(key) > 0) markChanged();
}

void JsonFileSettingsStore::flush() {
  pendingWrite_.cancel();
  pendingWrite_ = WorkItem();
  if (!hasUnsavedChanges_ || savingDisabled_) return;
  // At quit nothing may be left to a queue: this write happens now, and a queued older one that
  // finishes later is dropped.
  hasUnsavedChanges_ = false;
  const int error = writeGeneration(*disk_, folder_, path_, values_, nextGeneration_++);
  if (error != 0) reportWriteFailure(error);
}

void JsonFileSettingsStore::load() {
  removeStaleTemporaryFiles(path_);
  std::string text;
  if (const int error = readWholeFile(path_, text, kMaxFileBytes); error != 0) {
    // A missing file, or a missing folder on its path, is a first start.
    if (error != ENOENT && error != ENOTDIR) keepAside(unreadableReason(error));
    return;
  }
  std::string reason;
  auto document = json::parse(text, &reason);
  if (!document) return keepAside(reason);
  const auto* object = document->as<platform::SettingTable>();
  if (!object) return keepAside("not a JSON object");
  values_ = *object;
}

void JsonFileSettingsStore::keepAside(const std::string& reason) {
  const std::string base = path_ + ".unreadable-" + compactUtcStamp(clock_());
  std::string aside = base;
  for (int n = 2; exists(aside); ++n) aside = base + "-" + std::to_string(n);
  if (::rename(path_.c_str(), aside.c_str()) == 0) {
    out_ << "quorrel: Settings file " << path_ << " could not be read (" << reason << "); kept as "
         << aside << ", starting with defaults.\n"
         << std::flush;
    return;
  }
  const int renameError = errno;
  savingDisabled_ = true;
  out_ << "quorrel: Settings file " << path_ << " could not be read (" << reason
       << ") nor moved aside (" << std::strerror(renameError)
       << "); it is left untouched and settings are not saved.\n"
       << std::flush;
}

void JsonFileSettingsStore::markChanged() {
  hasUnsavedChanges_ = true;
  if (!pendingWrite_.isEmpty()) return;
  pendingWrite_ = mainQueue_.postAfter(kFlushDelay, [this] {
    pendingWrite_ = WorkItem();
    if (hasUnsavedChanges_) write();
  });
}

void JsonFileSettingsStore::write() {
  if (savingDisabled_) return;
  hasUnsavedChanges_ = false;
  diskQueue_->post([this, main = &mainQueue_, disk = disk_, alive = alive_, folder = folder_, path = path_,
                    values = values_, generation = nextGeneration_++] {
    const int error = writeGeneration(*disk, folder, path, values, generation);
    if (error == 0) return;
    // The store may be gone by now; the main queue is not, and the report checks first.
    main->post([this, alive, error] {
      if (*alive) reportWriteFailure(error);
    });
  });
}

int JsonFileSettingsStore::writeGeneration(DiskState& disk, const std::string& folder, const std::string& path,
                                           const platform::SettingTable& values, std::uint64_t generation) {
  std::lock_guard lock(disk.writing);
  if (generation <= disk.writtenGeneration) return 0;
  int error = makeDirectories(folder);
  if (error == 0) error = writeFileAtomically(path, json::serialize(values, true) + "\n", kOwnerReadWrite);
  if (error != 0) return error;
  disk.writtenGeneration = generation;
  disk.writeCount.fetch_add(1);
  return 0;
}

void JsonFileSettingsStore::reportWriteFailure(int error) {
  // The in-memory values stay; the next change tries again.
  hasUnsavedChanges_ = true;
  if (reportedWriteFailure_) return;
  reportedWriteFailure_ = true;
  out_ << "quorrel: Settings cannot be saved to " << path_ << ": " << std::strerror(error) << "\n"
       << std::flush;
}

}  // namespace quorrel::linux_backend
