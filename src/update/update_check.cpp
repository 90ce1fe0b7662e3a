// The landing-page check of UpdateManager.
#include "base/sequence_check.h"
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

std::shared_ptr<UpdateManager> UpdateManager::create(Collaborators collaborators) {
  return std::shared_ptr<UpdateManager>(new UpdateManager(collaborators));
}

UpdateManager::UpdateManager(Collaborators collaborators) : collaborators_(collaborators) {}

std::string UpdateManager::landingPageURL() const {
  const auto host = collaborators_.settings.stringValue(kHostKey);
  return std::string("https://") + (host ? *host : kDefaultHost) + kLandingPagePath;
}

std::string UpdateManager::currentVersion() const {
  return collaborators_.bundles.mainBundleShortVersion().value_or(kFallbackVersion);
}

void UpdateManager::checkForUpdates(bool userInitiated) {
  QUORREL_CHECK_MAIN_QUEUE();
  isChecking_.set(true);
  if (userInitiated) notice_.set(std::nullopt);
  collaborators_.network.get(landingPageURL(), kRequestTimeoutSeconds,
                        [weak = weak_from_this(), userInitiated](platform::HTTPResult result) {
                          if (auto self = weak.lock()) self->finishCheck(result, userInitiated);
                        });
}

void UpdateManager::finishCheck(const platform::HTTPResult& result, bool userInitiated) {
  evaluatePage(result, userInitiated);
  isChecking_.set(false);
}

void UpdateManager::evaluatePage(const platform::HTTPResult& result, bool userInitiated) {
  if (result.transportError) {
    if (userInitiated) {
      showNotice(collaborators_.language.text("Update check currently unavailable.",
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
  const std::string notes = update::releaseNotesFor(marker, collaborators_.language.isEnglish());

  if (update::isNewerVersion(version, currentVersion())) {
    offerUpdate(version, update::parseDownloadAddress(address), notes);
    if (userInitiated) confirmAndInstall();
  } else if (userInitiated) {
    isUpdateAvailable_.set(false);
    showNotice(installedNotice());
  }
}

void UpdateManager::showFailureNotice(bool userInitiated) {
  // This notice stays until the next user-initiated check or notice.
  if (userInitiated) {
    notice_.set(collaborators_.language.text("Latest version (v", "Aktuellste Version (v") + currentVersion() + ")");
  }
}

std::string UpdateManager::installedNotice() const {
  return collaborators_.language.text("Latest version (v", "Aktuellste Version (v") + currentVersion() +
         collaborators_.language.text(") installed.", ") installiert.");
}

void UpdateManager::offerUpdate(const std::string& version,
                                std::optional<std::string> downloadAddress,
                                const std::string& notes) {
  QUORREL_CHECK_MAIN_QUEUE();
  latestVersion_.set(version);
  downloadURL_.set(std::move(downloadAddress));
  releaseNotes_.set(notes);
  isUpdateAvailable_.set(true);
}

void UpdateManager::showNotice(const std::string& text) {
  QUORREL_CHECK_MAIN_QUEUE();
  notice_.set(text);
  collaborators_.dispatcher.main().postAfter(kNoticeLifetime,
                                        weakly(weak_from_this().lock(), [text](UpdateManager& self) {
                                          if (self.notice() == text) self.notice_.set(std::nullopt);
                                        }));
}

}  // namespace quorrel
