#include "ui/popover_frame.h"

#include "platform/event_tap.h"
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

// After a failed installation the banner says so instead of offering it as automatic. The
// reason is the log's, in English; the German line names the outcome only.
UpdateBanner makeUpdateBanner(const AppLanguage& language, const UpdateFacts& update) {
  UpdateBanner banner;
  banner.title = "Update v" + update.latestVersion + language.text(" available", " verfügbar");
  if (update.installFailure) {
    banner.subtitle = language.isEnglish()
                          ? "Could not install: " + *update.installFailure + " — opened the download page."
                          : "Installation fehlgeschlagen — die Download-Seite ist geöffnet.";
    banner.isFailure = true;
  } else {
    banner.subtitle = language.text("Click to install automatically.", "Klicke für automatische Installation.");
  }
  banner.button = "Update";
  return banner;
}

using Conventions = platform::DesktopConventions;

PermissionCard makePermissionCard(const AppLanguage& language, const Conventions& conventions) {
  PermissionCard card;
  card.title = language.text("Keyboard keys not enabled yet", "Tastaturtasten noch nicht aktiv");
  if (conventions.keyAccess == Conventions::KeyAccess::keyGrabs) {
    // The window system gave none of the keys and named none as held elsewhere: it is not
    // reached, or its keymap lacks them.
    card.explanation = language.text(
        "The window system gave none of the brightness & volume keys. Bind “quorrel brightness "
        "up” and the like in the desktop’s keyboard shortcuts instead.",
        "Das Fenstersystem gab keine der Helligkeits- & Lautstärketasten frei. Lege stattdessen "
        "„quorrel brightness up“ usw. in den Tastenkürzeln des Desktops an.");
    card.button = language.text("Retry", "Erneut versuchen");
    return card;
  }
  card.explanation =
      language.text("Grant Accessibility to use your Apple brightness & volume keys.",
                    "Erlaube Bedienungshilfen für Helligkeit & Lautstärke per Apple-Tastatur.");
  card.button = language.text("Enable", "Freigeben");
  return card;
}

// A key as the keyboard row names it, and the command that does its work.
struct KeyWords {
  std::uint32_t keyCode;
  const char* english;
  const char* german;
  const char* command;
};
constexpr KeyWords kKeyWords[] = {
    {platform::kKeyTypeSoundUp, "Volume Up", "Lauter", "quorrel volume up"},
    {platform::kKeyTypeSoundDown, "Volume Down", "Leiser", "quorrel volume down"},
    {platform::kKeyTypeBrightnessUp, "Brightness Up", "Heller", "quorrel brightness up"},
    {platform::kKeyTypeBrightnessDown, "Brightness Down", "Dunkler", "quorrel brightness down"},
    {platform::kKeyTypeMute, "Mute", "Stumm", "quorrel volume mute"},
};

const KeyWords* wordsFor(std::uint32_t keyCode) {
  for (const KeyWords& words : kKeyWords) {
    if (words.keyCode == keyCode) return &words;
  }
  return nullptr;
}

// Names the keys another program holds and the two ways to get them back.
PermissionCard makeHeldKeysCard(const AppLanguage& language, const std::vector<std::uint32_t>& held) {
  std::string names, commands;
  for (std::uint32_t keyCode : held) {
    const KeyWords* words = wordsFor(keyCode);
    if (!words) continue;
    const std::string separator = names.empty() ? "" : ", ";
    names += separator + language.text(words->english, words->german);
    commands += separator + language.text("“", "„") + words->command + language.text("”", "“");
  }
  PermissionCard card;
  card.title = language.text("Held by another program: ", "Von einem anderen Programm belegt: ") + names;
  card.explanation =
      language.text("Free them in the desktop’s keyboard shortcuts, or bind them there to ",
                    "Gib sie in den Tastenkürzeln des Desktops frei oder lege dort ") +
      commands + language.text(".", " darauf.");
  card.button = language.text("Retry", "Erneut versuchen");
  return card;
}

Footer makeFooter(const AppLanguage& language, const Conventions& conventions, const UpdateFacts& update) {
  Footer footer;
  footer.notice = update.notice;
  footer.resetButton = language.text("Reset 100%", "100 % Reset");
  // While a check runs: the Mac's single ellipsis character in both languages; elsewhere a word,
  // which tells what goes on.
  const std::string checking =
      conventions.keyboard == Conventions::Keyboard::pc ? language.text("Checking…", "Suche…") : "…";
  footer.updatesButton = update.isChecking ? checking : "Updates";
  footer.updatesEnabled = !update.isChecking;
  footer.quitButton = conventions.keyboard == Conventions::Keyboard::pc
                          ? language.text("Quit (Ctrl+Q)", "Beenden (Strg+Q)")
                          : language.text("Quit (⌘Q)", "Beenden (⌘Q)");
  return footer;
}

}  // namespace

PopoverFrame makePopoverFrame(const AppLanguage& language, const Conventions& conventions,
                              const UpdateFacts& update, const KeyboardFacts& keys,
                              const std::vector<platform::SessionNotice>& sessionNotices) {
  PopoverFrame frame;
  frame.header = makeHeader(language);
  frame.sessionNotices = sessionNoticeTexts(sessionNotices, language);
  if (update.isUpdateAvailable) frame.updateBanner = makeUpdateBanner(language, update);
  if (!keys.heldElsewhere.empty()) {
    frame.permissionCard = makeHeldKeysCard(language, keys.heldElsewhere);
  } else if (!keys.hasAccessibilityPermission) {
    frame.permissionCard = makePermissionCard(language, conventions);
  }
  frame.footer = makeFooter(language, conventions, update);
  return frame;
}

}  // namespace quorrel::ui
