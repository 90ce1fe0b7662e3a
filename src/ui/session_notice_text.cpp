#include "ui/session_notice_text.h"

#include "services/app_language.h"

namespace quorrel::ui {

std::string sessionNoticeText(const platform::SessionNotice& notice, const AppLanguage& language) {
  using Kind = platform::SessionNotice::Kind;
  switch (notice.kind) {
    case Kind::throughXWayland:
      return language.text(
          "Running through XWayland: sliders and volume work. Keys arrive only while an X11 window "
          "has the focus, so bind “quorrel brightness up” and the like in the compositor’s "
          "shortcuts.",
          "Läuft über XWayland: Regler und Lautstärke funktionieren. Tasten kommen nur an, solange "
          "ein X11-Fenster den Fokus hat – lege „quorrel brightness up“ usw. in den Tastenkürzeln "
          "des Compositors an.");
    case Kind::noSoftwareDimming:
      if (!notice.subject.empty()) {
        return notice.subject +
               language.text(
                   " on Wayland lets no program dim by software: that needs an X11 session or a wlroots "
                   "compositor. The backlight and DDC/CI monitors still dim.",
                   " unter Wayland lässt kein Programm per Software dimmen: das braucht eine X11-Sitzung oder "
                   "einen wlroots-Compositor. Hintergrundlicht und DDC/CI-Monitore dimmen weiter.");
      }
      return language.text(
          "This compositor lets no program dim by software: that needs an X11 session or a wlroots "
          "compositor. The backlight and DDC/CI monitors still dim.",
          "Dieser Compositor lässt kein Programm per Software dimmen: das braucht eine X11-Sitzung oder "
          "einen wlroots-Compositor. Hintergrundlicht und DDC/CI-Monitore dimmen weiter.");
    case Kind::noSoftwareDimmingOnTheseDisplays:
      return notice.subject +
             language.text(
                 " takes no gamma tables on these displays (virtual or remote monitors), so software "
                 "dimming cannot reach them. The backlight and DDC/CI monitors still dim.",
                 " nimmt auf diesen Bildschirmen (virtuelle oder entfernte Monitore) keine Gamma-Tabellen an, "
                 "daher erreicht Software-Dimmen sie nicht. Hintergrundlicht und DDC/CI-Monitore dimmen weiter.");
    case Kind::noSoftwareDimmingBeforePlasma62:
      return notice.subject +
             language.text(
                 " on Wayland lets no program dim by software; KDE Plasma 6.2 and later do. The backlight "
                 "and DDC/CI monitors still dim.",
                 " unter Wayland lässt kein Programm per Software dimmen; KDE Plasma ab 6.2 schon. "
                 "Hintergrundlicht und DDC/CI-Monitore dimmen weiter.");
    case Kind::softwareDimmingThroughXWayland:
      return language.text(
          "Software dimming goes through XWayland here and reaches only X11 windows.",
          "Software-Dimmen geht hier über XWayland und erreicht nur X11-Fenster.");
    case Kind::oneOfSeveralXScreens:
      return language.text("This X server has several screens; Quorrel controls the displays of screen ",
                           "Dieser X-Server hat mehrere Bildschirme; Quorrel steuert nur die Displays von "
                           "Bildschirm ") +
             notice.subject + language.text(" only.", ".");
    case Kind::noSystemTray:
      return language.text(
          "No tray icon: this desktop shows none, so the controls open as a window (on GNOME, an "
          "AppIndicator extension adds tray icons).",
          "Kein Symbol im Infobereich: dieser Desktop zeigt keine, daher öffnen sich die Regler als "
          "Fenster (unter GNOME fügt eine AppIndicator-Erweiterung sie hinzu).");
  }
  return {};
}

std::vector<std::string> sessionNoticeTexts(const std::vector<platform::SessionNotice>& notices,
                                            const AppLanguage& language) {
  std::vector<std::string> texts;
  texts.reserve(notices.size());
  for (const platform::SessionNotice& notice : notices) texts.push_back(sessionNoticeText(notice, language));
  return texts;
}

}  // namespace quorrel::ui
