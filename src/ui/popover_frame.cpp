#include "ui/popover_frame.h"

#include "services/app_language.h"
#include "ui/session_notice_text.h"

namespace quorrel::ui {

namespace {

Header makeHeader(const AppLanguage& language) {
  Header header;
  header.title = kProductName;
  header.versionBadge = kVersionBadge;
  header.makerCredit = language.text("Brightness & volume by Tovarek", "Helligkeit & Lautstärke von Tovarek");
  header.languageCode = language.text("EN", "DE");
  header.languageTooltip =
      language.text("Switch language to German", "Sprache auf Englisch umschalten");
  return header;
}

UpdateBanner makeUpdateBanner(const AppLanguage& language, const std::string& version) {
  UpdateBanner banner;
  banner.title = "Update v" + version + language.text(" available", " verfügbar");
  banner.subtitle =
      language.text("Click to install automatically.", "Klicke für automatische Installation.");
  banner.button = "Update";
  return banner;
}

PermissionCard makePermissionCard(const AppLanguage& language) {
  PermissionCard card;
  card.title = language.text("Keyboard keys not enabled yet", "Tastaturtasten noch nicht aktiv");
  card.explanation =
      language.text("Grant Accessibility to use your Apple brightness & volume keys.",
                    "Erlaube Bedienungshilfen für Helligkeit & Lautstärke per Apple-Tastatur.");
  card.button = language.text("Enable", "Freigeben");
  return card;
}

Footer makeFooter(const AppLanguage& language, const UpdateFacts& update) {
  Footer footer;
  footer.notice = update.notice;
  footer.resetButton = language.text("Reset 100%", "100 % Reset");
  // A single ellipsis character while a check runs, in both languages.
  footer.updatesButton = update.isChecking ? "…" : "Updates";
  footer.updatesEnabled = !update.isChecking;
  footer.quitButton = language.text("Quit (⌘Q)", "Beenden (⌘Q)");
  return footer;
}

}  // namespace

PopoverFrame makePopoverFrame(const AppLanguage& language, const UpdateFacts& update,
                              bool hasAccessibilityPermission,
                              const std::vector<platform::SessionNotice>& sessionNotices) {
  PopoverFrame frame;
  frame.header = makeHeader(language);
  frame.sessionNotices = sessionNoticeTexts(sessionNotices, language);
  if (update.isUpdateAvailable) frame.updateBanner = makeUpdateBanner(language, update.latestVersion);
  if (!hasAccessibilityPermission) frame.permissionCard = makePermissionCard(language);
  frame.footer = makeFooter(language, update);
  return frame;
}

}  // namespace quorrel::ui
