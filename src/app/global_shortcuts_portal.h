#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <functional>

#include "keys/desktop_shortcuts.h"

namespace quorrel {

class AppLanguage;

// Binds the brightness and volume shortcuts through the desktop's global-shortcuts portal
// (org.freedesktop.portal.GlobalShortcuts), where the desktop offers one: asks for the
// interface's version, creates a session, binds the nine shortcuts with their descriptions in
// the interface language and their preferred keys, and then reports each activation of the
// session's shortcuts. Every call is asynchronous; the answers of the portal's requests come as
// Response signals on the Request objects, which are followed before each call is made. Only
// signals of the portal's own connection count. Main thread.
class GlobalShortcutsPortal : public QObject {
  Q_OBJECT

 public:
  using Activated = std::function<void(const DesktopShortcut&)>;
  using Bound = std::function<void()>;

  // Starts at once; `activated` and `bound` are called on the main thread.
  GlobalShortcutsPortal(const AppLanguage& language, Activated activated, Bound bound);

 private Q_SLOTS:
  void createSessionAnswered(uint response, const QVariantMap& results);
  void bindAnswered(uint response, const QVariantMap& results);
  // Activated(session_handle, shortcut_id, timestamp, options) of the portal.
  void shortcutActivated(const QDBusMessage& signal);

 private:
  void versionAnswered(const QDBusMessage& reply);
  // Follows the Response of the request made with `token` and then makes `call`; `answered`
  // is the slot for the Response.
  void request(const QString& token, QDBusMessage call, const char* answered);
  void bindShortcuts();
  void stopFollowing();

  const AppLanguage& language_;
  Activated activated_;
  Bound bound_;
  // The portal's unique bus name, from its first answer.
  QString portal_;
  QString sessionHandle_;
  // The Request object followed now, and its slot.
  QString requestPath_;
  const char* requestSlot_ = nullptr;
};

}  // namespace quorrel
