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

JsonFileSettingsStore::JsonFileSettingsStore(Queue& mainQueue, std::string folder, std::ostream& out,
                                             Clock clock)
    : mainQueue_(mainQueue),
      folder_(std::move(folder)),
      path_(folder_ + "/" + kFileName),
      out_(out),
      clock_(std::move(clock)) {
  load();
}

JsonFileSettingsStore::~JsonFileSettingsStore() { flush(); }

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
  if (hasUnsavedChanges_) write();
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
    out_ << "[Quorrel] Settings file " << path_ << " could not be read (" << reason << "); kept as "
         << aside << ", starting with defaults.\n"
         << std::flush;
    return;
  }
  const int renameError = errno;
  savingDisabled_ = true;
  out_ << "[Quorrel] Settings file " << path_ << " could not be read (" << reason
       << ") nor moved aside (" << std::strerror(renameError)
       << "); it is left untouched and settings are not saved.\n"
       << std::flush;
}

void JsonFileSettingsStore::markChanged() {
  hasUnsavedChanges_ = true;
  if (!pendingWrite_.isEmpty()) return;
  pendingWrite_ = mainQueue_.postAfter(kFlushDelaySeconds, [this] {
    pendingWrite_ = WorkItem();
    if (hasUnsavedChanges_) write();
  });
}

void JsonFileSettingsStore::write() {
  if (savingDisabled_) return;
  int error = makeDirectories(folder_);
  if (error == 0) error = writeFileAtomically(path_, json::serialize(values_, true) + "\n", kOwnerReadWrite);
  if (error == 0) {
    hasUnsavedChanges_ = false;
    ++diskWriteCount_;
    return;
  }
  // The in-memory values stay; the next change tries again.
  if (reportedWriteFailure_) return;
  reportedWriteFailure_ = true;
  out_ << "[Quorrel] Settings cannot be saved to " << path_ << ": " << std::strerror(error) << "\n"
       << std::flush;
}

}  // namespace quorrel::linux_backend
