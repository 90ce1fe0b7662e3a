#include "platform/sim/system/sim_system.h"

namespace quorrel::sim {

std::vector<std::string> SimSystem::preferredLanguages() const {
  std::lock_guard lock(mutex_);
  return languages_;
}

void SimSystem::setPreferredLanguages(std::vector<std::string> languages) {
  std::lock_guard lock(mutex_);
  languages_ = std::move(languages);
}

std::int32_t SimSystem::openURL(const std::string& url) {
  std::lock_guard lock(mutex_);
  openedURLs_.push_back(url);
  return openURLStatus_;
}

platform::DesktopConventions SimSystem::desktopConventions() const {
  using Conventions = platform::DesktopConventions;
  return {Conventions::Keyboard::apple, Conventions::KeyAccess::accessibilityPermission, kAudioCaptureSettingsURL};
}

std::string SimSystem::diagnosticLogPath() const { return platform::kMacDiagnosticLogPath; }

std::int32_t SimSystem::appendToLogFile(const std::string& path, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (auto it = appendFailures_.find(path); it != appendFailures_.end()) return it->second;
  files_[path].append(bytes);
  return 0;
}

std::string SimSystem::fileContents(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? std::string() : it->second;
}

void SimSystem::removeFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

void SimSystem::setAppendFailure(const std::string& path, std::int32_t status) {
  std::lock_guard lock(mutex_);
  if (status == 0) {
    appendFailures_.erase(path);
  } else {
    appendFailures_[path] = status;
  }
}

}  // namespace quorrel::sim
