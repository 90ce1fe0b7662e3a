// The download, verification and installation of UpdateManager.
#include <filesystem>

#include "base/sequence_check.h"
#include "base/text.h"
#include "base/uuid.h"
#include "platform/platform.h"
#include "services/app_language.h"
#include "services/diagnostic_log.h"
#include "update/install_script.h"
#include "update/update_manager.h"
#include "update/version_order.h"

namespace quorrel {

namespace {
constexpr int kHTTPStatusOK = 200;
constexpr const char* kWorkFolderPrefix = "QuorrelUpdate-";
constexpr const char* kArchiveName = "/update.zip";
constexpr const char* kUnpackFolderName = "/extracted";
constexpr const char* kBundleExtension = "app";
constexpr const char* kShell = "/bin/bash";

// The extension of a file name, lower-cased; empty for none or a name that starts with its dot.
std::string lowercasedExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return asciiLowercased(std::string_view(name).substr(dot + 1));
}

// True when a component of the path below `folder` is hidden (its name begins with a dot), so
// hidden folders are skipped with their content.
bool isHiddenBelow(const std::string& path, const std::string& folder) {
  return path.find("/.", folder.size()) != std::string::npos;
}
}  // namespace

void UpdateManager::confirmAndInstall() {
  QUORREL_CHECK_MAIN_QUEUE();
  if (!isUpdateAvailable() || isDownloading()) return;

  platform::Alert alert;
  alert.style = platform::AlertStyle::informational;
  alert.messageText = collaborators_.language.isEnglish() ? "Quorrel v" + latestVersion() + " Available"
                                            : "Update auf Quorrel v" + latestVersion() + " verfügbar";
  alert.informativeText =
      collaborators_.language.text("Currently installed: v", "Aktuell installiert: v") + currentVersion() + ".";
  if (!releaseNotes().empty()) alert.informativeText += "\n\n" + releaseNotes();
  alert.informativeText +=
      collaborators_.bundles.isManagedByPackageManager()
          ? collaborators_.language.text("\n\nThis copy is updated by the package manager. Open the download page now?",
                                         "\n\nDiese Kopie wird vom Paketmanager aktualisiert. Jetzt die Download-Seite öffnen?")
          : collaborators_.language.text("\n\nDownload, install, and restart automatically now?",
                                         "\n\nJetzt automatisch herunterladen, installieren und neu starten?");
  alert.buttons = {collaborators_.language.text("Install Now", "Jetzt installieren"), collaborators_.language.text("Later", "Später")};

  if (collaborators_.alerts.runModal(alert) == platform::Alerts::kFirstButtonReturn) {
    collaborators_.dispatcher.main().post(
        weakly(weak_from_this().lock(), [](UpdateManager& self) { self.downloadAndInstall(); }));
  }
}

void UpdateManager::downloadAndInstall() {
  QUORREL_CHECK_MAIN_QUEUE();
  if (collaborators_.bundles.isManagedByPackageManager()) {
    // The package manager owns these files; the user updates through it or the landing page.
    diagnosticLog("Update: this copy belongs to the package manager; opening the landing page instead");
    collaborators_.system.openURL(landingPageURL());
    return;
  }
  if (!downloadURL()) {
    // The page named an archive that no address could be made of; the user installs by hand
    // from the landing page.
    diagnosticLog("Update: the archive address could not be read; opening the landing page instead");
    collaborators_.system.openURL(landingPageURL());
    return;
  }
  const std::string url = *downloadURL();
  installFailure_.set(std::nullopt);
  isDownloading_.set(true);
  collaborators_.network.download(url, [weak = weak_from_this(), url](platform::DownloadResult result) {
    if (auto self = weak.lock()) self->continueWithDownload(result, url);
  });
}

void UpdateManager::continueWithDownload(const platform::DownloadResult& result, const std::string& url) {
  platform::Files& files = collaborators_.files;
  if (result.transportError || !result.isHTTP || result.statusCode != kHTTPStatusOK) {
    if (!result.filePath.empty()) files.removeItem(result.filePath);
    return fallBack(url, result.transportError ? "the download failed: " + *result.transportError
                                               : "the server answered " + std::to_string(result.statusCode));
  }

  const std::string workFolder = files.temporaryDirectory() + "/" + kWorkFolderPrefix + makeUUIDString();
  const std::string archive = workFolder + kArchiveName;
  const std::string unpackFolder = workFolder + kUnpackFolderName;
  // Only this user may change what is unpacked, verified and installed from the work folder.
  if (files.createDirectory(workFolder) != 0 || files.setPosixPermissions(workFolder, kWorkFolderPermissions) != 0 ||
      files.moveItem(result.filePath, archive) != 0 || files.createDirectory(unpackFolder) != 0) {
    files.removeItem(result.filePath);
    return fallBack(url, "the work folder could not be prepared", workFolder);
  }

  // Unpacking may take a while, so it runs in the background; the result comes back here.
  Queue& main = collaborators_.dispatcher.main();
  collaborators_.dispatcher.serialBackground().post([&files, &main, weak = weak_from_this(), archive, workFolder,
                                      unpackFolder, url] {
    const std::int32_t status = files.unpackArchive(archive, unpackFolder);
    main.post([weak, status, workFolder, unpackFolder, url] {
      if (auto self = weak.lock()) self->continueWithUnpacked(status, workFolder, unpackFolder, url);
    });
  });
}

void UpdateManager::continueWithUnpacked(std::int32_t status, const std::string& workFolder,
                                         const std::string& unpackFolder, const std::string& url) {
  // A refused or corrupt archive is not searched: what it left behind is not to be trusted.
  if (status != 0) {
    return fallBack(url, "the archive was refused or could not be unpacked (status " + std::to_string(status) + ")",
                    workFolder);
  }
  const auto newApp = locateNewApp(unpackFolder);
  if (!newApp) return fallBack(url, "the archive holds no bundle of this application", workFolder);
  // Checking the signature hashes every file of the bundle, which takes a while for a large one;
  // it runs in the background and the result comes back here.
  const std::string signer = collaborators_.settings.stringValue(kSigningKeyKey).value_or(kProjectSigningKey);
  platform::CodeSignature& signature = collaborators_.codeSignature;
  Queue& main = collaborators_.dispatcher.main();
  collaborators_.dispatcher.serialBackground().post(
      [&signature, &main, weak = weak_from_this(), newApp = *newApp, signer, workFolder, url] {
        const bool isSigned = signature.isValidlySigned(newApp, signer);
        main.post([weak, isSigned, newApp, workFolder, url] {
          if (auto self = weak.lock()) self->continueWithVerified(isSigned, newApp, workFolder, url);
        });
      });
}

void UpdateManager::continueWithVerified(bool isSigned, const std::string& newApp, const std::string& workFolder,
                                         const std::string& url) {
  if (!isSigned || !hasScriptSafePaths(newApp, workFolder)) {
    return fallBack(url, "the new bundle failed its checks", workFolder);
  }
  if (const auto refusal = versionRefusal(newApp)) return fallBack(url, *refusal, workFolder);
  if (!launchInstallScript(newApp, workFolder)) {
    return fallBack(url, "the install script could not be started", workFolder);
  }
  isDownloading_.set(false);
}

bool UpdateManager::hasScriptSafePaths(const std::string& newApp, const std::string& workFolder) const {
  const auto oldApp = collaborators_.bundles.mainBundlePath();
  return oldApp && !update::hasForbiddenScriptCharacter(*oldApp) &&
         !update::hasForbiddenScriptCharacter(newApp) && !update::hasForbiddenScriptCharacter(workFolder);
}

std::optional<std::string> UpdateManager::versionRefusal(const std::string& newApp) const {
  // An older bundle signed with the same key is genuine too: without this check anyone who can
  // serve the archive could roll the user back to a build with known faults.
  const auto version = collaborators_.bundles.bundleShortVersion(newApp);
  if (!version || !update::isWellFormedVersion(*version)) return "the new bundle names no readable version";
  if (*version != latestVersion()) {
    return "the new bundle is version " + *version + ", not the offered " + latestVersion();
  }
  if (!update::isNewerVersion(*version, currentVersion())) {
    return "the new bundle's version " + *version + " is not newer than the running " + currentVersion();
  }
  return std::nullopt;
}

void UpdateManager::fallBack(const std::string& url, const std::string& reason, const std::string& workFolder) {
  diagnosticLog("Update: " + reason + "; opening the archive's address in the browser");
  if (!workFolder.empty()) collaborators_.files.removeItem(workFolder);
  collaborators_.system.openURL(url);
  installFailure_.set(reason);
  isDownloading_.set(false);
}

void UpdateManager::removeLeftoverWorkFolders() {
  QUORREL_CHECK_MAIN_QUEUE();
  if (isDownloading()) return;
  platform::Files& files = collaborators_.files;
  const std::string folder = files.temporaryDirectory() + "/";
  const auto entries = files.listFolder(files.temporaryDirectory());
  if (!entries) return;
  for (const std::string& entry : *entries) {
    if (entry.starts_with(folder + kWorkFolderPrefix) || entry.starts_with(folder + platform::kDownloadFilePrefix)) {
      files.removeItem(entry);
    }
  }
}

std::optional<std::string> UpdateManager::locateNewApp(const std::string& folder) const {
  const auto ownIdentifier = collaborators_.bundles.mainBundleIdentifier();
  if (!ownIdentifier) return std::nullopt;
  const auto entries = collaborators_.files.listRecursively(folder);
  if (!entries) return std::nullopt;
  for (const std::string& entry : *entries) {
    if (isHiddenBelow(entry, folder) || lowercasedExtension(std::filesystem::path(entry).filename().string()) != kBundleExtension) {
      continue;
    }
    if (collaborators_.bundles.bundleIdentifier(entry) == ownIdentifier) return entry;
  }
  return std::nullopt;
}

bool UpdateManager::launchInstallScript(const std::string& newApp, const std::string& workFolder) {
  QUORREL_CHECK_MAIN_QUEUE();
  const auto oldApp = collaborators_.bundles.mainBundlePath();
  const auto commands = collaborators_.bundles.installCommands(newApp);
  if (!oldApp || !commands) return false;

  const update::InstallScriptInput input{*oldApp, newApp, workFolder,
                                         collaborators_.processes.processIdentifier()};
  const std::string scriptPath = workFolder + "/" + std::string(update::kInstallScriptName);
  if (collaborators_.files.writeFileAtomically(scriptPath, update::composeInstallScript(input, *commands)) != 0 ||
      collaborators_.files.setPosixPermissions(scriptPath, kScriptPermissions) != 0 ||
      collaborators_.processes.launchDetached(kShell, {scriptPath}) != 0) {
    return false;
  }
  platform::Application& application = collaborators_.application;
  collaborators_.dispatcher.main().postAfter(kQuitDelay, [&application] { application.terminate(); });
  return true;
}

}  // namespace quorrel
