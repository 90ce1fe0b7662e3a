#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/published.h"
#include "base/dispatch.h"
#include "platform/network.h"

namespace quorrel {

class AppLanguage;

namespace platform {
class Alerts;
class Application;
class Bundles;
class CodeSignature;
class Files;
class Processes;
class SettingsStore;
class System;
}  // namespace platform

// Checks the landing page for a newer version and installs it: downloads the archive, unpacks
// it into a work folder, verifies the new bundle and hands the swap to an install script that
// runs while the application quits. Every failure after the user's consent opens the archive's
// address in the browser instead. A copy owned by the package manager is never replaced: its
// "Install Now" opens the landing page. Main thread only. Hold it in a std::shared_ptr: network and
// background results reach it weakly. A failure logs its reason and removes the work folder.
class UpdateManager : public std::enable_shared_from_this<UpdateManager> {
 public:
  // Settings: the landing page's host and the maker's signing key (hex Ed25519 public key).
  static constexpr const char* kHostKey = "quorrel_update_host";
  static constexpr const char* kSigningKeyKey = "quorrel_update_signing_key";
  static constexpr const char* kDefaultHost = "tovarek.com";
  static constexpr const char* kProjectSigningKey =
      "114ec94c63684f4e66c77105761e0712c06ea85d562983fa38eab380dd9a1450";
  static constexpr const char* kFallbackVersion = "1.0.0";
  static constexpr double kRequestTimeoutSeconds = 10.0;
  static constexpr Duration kNoticeLifetime = std::chrono::seconds(4);
  static constexpr Duration kQuitDelay = std::chrono::milliseconds(250);
  static constexpr std::uint32_t kScriptPermissions = 0755;
  static constexpr std::uint32_t kWorkFolderPermissions = 0700;

  // What the manager works with; each outlives it.
  struct Collaborators {
    Dispatcher& dispatcher;
    platform::SettingsStore& settings;
    platform::Network& network;
    platform::Bundles& bundles;
    platform::Files& files;
    platform::Processes& processes;
    platform::CodeSignature& codeSignature;
    platform::Alerts& alerts;
    platform::Application& application;
    // Opens the archive's address in the browser when an installation falls back.
    platform::System& system;
    const AppLanguage& language;
  };

  // Does nothing until asked.
  static std::shared_ptr<UpdateManager> create(Collaborators collaborators);

 private:
  Published<bool> isUpdateAvailable_{false};
  Published<std::string> latestVersion_;
  Published<std::string> releaseNotes_;
  Published<std::optional<std::string>> downloadURL_;
  Published<bool> isChecking_{false};
  Published<bool> isDownloading_{false};
  Published<std::optional<std::string>> notice_;
  Published<std::optional<std::string>> installFailure_;

 public:
  const Observable<bool>& isUpdateAvailable{isUpdateAvailable_};
  const Observable<std::string>& latestVersion{latestVersion_};
  const Observable<std::string>& releaseNotes{releaseNotes_};
  const Observable<std::optional<std::string>>& downloadURL{downloadURL_};
  const Observable<bool>& isChecking{isChecking_};
  const Observable<bool>& isDownloading{isDownloading_};
  const Observable<std::optional<std::string>>& notice{notice_};
  // Why the last installation fell back to the browser, in the log's words; cleared when
  // another installation starts.
  const Observable<std::optional<std::string>>& installFailure{installFailure_};

  // "https://" + the host setting + "/quorrel/".
  std::string landingPageURL() const;
  // The installed version: the bundle's short version, or "1.0.0" without one.
  std::string currentVersion() const;

  // Fetches the landing page and publishes what it says. Only a user-initiated check shows its
  // outcome; one that finds a newer version offers it at once.
  void checkForUpdates(bool userInitiated);
  // Shows `text` as the notice and clears it 4 seconds later unless it was replaced meanwhile.
  void showNotice(const std::string& text);
  // Records a newer version, to be downloaded from `downloadAddress` (nullopt when the page's
  // address was unusable), as a check that finds one does.
  void offerUpdate(const std::string& version, std::optional<std::string> downloadAddress,
                   const std::string& notes = {});

  // Asks for consent and, given it, starts the installation on the main queue.
  void confirmAndInstall();
  // Downloads, unpacks, verifies and installs the found version; falls back to the browser.
  void downloadAndInstall();
  // The first bundle below `folder` (depth first, hidden entries skipped) whose identifier is
  // the running application's; nullopt when there is none.
  std::optional<std::string> locateNewApp(const std::string& folder) const;
  // Writes and starts the install script and schedules the quit; false on any failure.
  bool launchInstallScript(const std::string& newApp, const std::string& workFolder);
  // Removes the work folders and download files that earlier installations left in the temporary
  // directory (one whose script ran removes its own; one cut short by a kill, a crash or a power
  // loss stays). At start.
  void removeLeftoverWorkFolders();

 private:
  void finishCheck(const platform::HTTPResult& result, bool userInitiated);
  void evaluatePage(const platform::HTTPResult& result, bool userInitiated);
  std::string installedNotice() const;
  // The notice of a page that cannot be used, for a user-initiated check.
  void showFailureNotice(bool userInitiated);

  void continueWithDownload(const platform::DownloadResult& result, const std::string& url);
  void continueWithUnpacked(std::int32_t status, const std::string& workFolder,
                            const std::string& unpackFolder, const std::string& url);
  void continueWithVerified(bool isSigned, const std::string& newApp, const std::string& workFolder,
                            const std::string& url);
  // True when the installed bundle is known and none of the script's paths holds a character
  // that would change the script.
  bool hasScriptSafePaths(const std::string& newApp, const std::string& workFolder) const;
  // Why the verified bundle is not to be installed: its own version is not the offered one, or
  // not newer than the running one. nullopt when it may be installed.
  std::optional<std::string> versionRefusal(const std::string& newApp) const;
  // Logs why, removes the work folder (when one was made) and opens `url` in the browser.
  void fallBack(const std::string& url, const std::string& reason, const std::string& workFolder = {});

  explicit UpdateManager(Collaborators collaborators);

  Collaborators collaborators_;
};

}  // namespace quorrel
