// The landing-page check of UpdateManager.
#include "platform/platform.h"
#include "services/app_language.h"
#include "services/diagnostic_log.h"
#include "update/download_address.h"
#include "update/text_rules.h"
#include "update/update_manager.h"
#include "update/update_marker.h"
#include "update/version_order.h"

namespace quorrel {

namespace {
constexpr int kHTTPStatusOK = 200;
constexpr const char* kLandingPagePath = "/quorrel/";
}  // namespace

UpdateManager::UpdateManager(platform::Platform& platform, const AppLanguage& language)
    : platform_(platform), language_(language) {}

std::string UpdateManager::landingPageURL() const {
  const auto host = platform_.settings.stringValue(kHostKey);
  return std::string("https://") + (host ? *host : kDefaultHost) + kLandingPagePath;
}

std::string UpdateManager::currentVersion() const {
  return platform_.bundles.mainBundleShortVersion().value_or(kFallbackVersion);
}

void UpdateManager::checkForUpdates(bool userInitiated) {
  isChecking.set(true);
  if (userInitiated) notice.set(std::nullopt);
  platform_.network.get(landingPageURL(), kRequestTimeoutSeconds,
                        [weak = weak_from_this(), userInitiated](platform::HTTPResult result) {
                          if (auto self = weak.lock()) self->finishCheck(result, userInitiated);
                        });
}

void UpdateManager::finishCheck(const platform::HTTPResult& result, bool userInitiated) {
  evaluatePage(result, userInitiated);
  isChecking.set(false);
}

void UpdateManager::evaluatePage(const platform::HTTPResult& result, bool userInitiated) {
  if (result.transportError) {
    if (userInitiated) {
      showNotice(language_.text("Update check currently unavailable.",
                                "Update-Prüfung derzeit nicht erreichbar."));
    }
    return;
  }
  if (!result.isHTTP || result.statusCode != kHTTPStatusOK || !update::isValidUTF8(result.body)) {
    return showFailureNotice(userInitiated);
  }

  const update::UpdateMarker marker = update::readUpdateMarker(result.body);
  if (marker.status == update::UpdateMarker::Status::missing) {
    if (userInitiated) showNotice(installedNotice());
    return;
  }
  if (marker.status == update::UpdateMarker::Status::tooFewFields) return;

  const std::string version(update::trimWhitespace(marker.fields[0]));
  const std::string address(update::trimWhitespace(marker.fields[1]));
  if (!update::isWellFormedVersion(version)) {
    // Only the length is logged: the text is the page's and may be anything.
    diagnosticLog("Update: the landing page names a malformed version (" + std::to_string(version.size()) +
                  " bytes); ignored");
    return showFailureNotice(userInitiated);
  }
  const std::string notes = update::releaseNotesFor(marker, language_.isEnglish());

  if (update::isNewerVersion(version, currentVersion())) {
    latestVersion.set(version);
    downloadURL.set(update::parseDownloadAddress(address));
    releaseNotes.set(notes);
    isUpdateAvailable.set(true);
    if (userInitiated) confirmAndInstall();
  } else if (userInitiated) {
    isUpdateAvailable.set(false);
    showNotice(installedNotice());
  }
}

void UpdateManager::showFailureNotice(bool userInitiated) {
  // This notice stays until the next user-initiated check or notice.
  if (userInitiated) {
    notice.set(language_.text("Latest version (v", "Aktuellste Version (v") + currentVersion() + ")");
  }
}

std::string UpdateManager::installedNotice() const {
  return language_.text("Latest version (v", "Aktuellste Version (v") + currentVersion() +
         language_.text(") installed.", ") installiert.");
}

void UpdateManager::showNotice(const std::string& text) {
  notice.set(text);
  platform_.dispatcher.main().postAfter(kNoticeLifetimeSeconds,
                                        weakly(weak_from_this().lock(), [text](UpdateManager& self) {
                                          if (self.notice() == text) self.notice.set(std::nullopt);
                                        }));
}

}  // namespace quorrel
