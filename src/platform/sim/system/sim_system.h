#pragma once

#include <map>
#include <mutex>

#include "platform/system.h"

namespace quorrel::sim {

// The privacy settings page for system audio recording on a Mac.
inline constexpr const char* kAudioCaptureSettingsURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture";

// The simulated system: preferred languages, opened addresses and an in-memory file system for
// the log file. Knobs are set by tests and the simulator.
class SimSystem : public platform::System {
 public:
  std::vector<std::string> preferredLanguages() const override;
  std::int32_t openURL(const std::string& url) override;
  // A Mac's: Apple keyboard symbols, the accessibility permission and the privacy settings page
  // for system audio recording.
  platform::DesktopConventions desktopConventions() const override;
  std::string diagnosticLogPath() const override;
  std::int32_t appendToLogFile(const std::string& path, std::string_view bytes) override;

  void setPreferredLanguages(std::vector<std::string> languages);
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  void setOpenURLStatus(std::int32_t status) { openURLStatus_ = status; }

  // The simulated files' contents.
  std::string fileContents(const std::string& path) const;
  void removeFile(const std::string& path);
  // Makes appends to `path` fail with the given status (0 to clear).
  void setAppendFailure(const std::string& path, std::int32_t status);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> languages_{"en-US"};
  std::vector<std::string> openedURLs_;
  std::int32_t openURLStatus_ = 0;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::int32_t> appendFailures_;
};

}  // namespace quorrel::sim
