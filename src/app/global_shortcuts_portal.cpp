#include "app/global_shortcuts_portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include "services/app_language.h"
#include "services/diagnostic_log.h"

namespace quorrel {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kSessionToken = "quorrel_shortcuts";
constexpr const char* kCreateToken = "quorrel_create";
constexpr const char* kBindToken = "quorrel_bind";
// The Response code of a request that succeeded.
constexpr uint kResponseSuccess = 0;

// One shortcut of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

// A session handle arrives as an object path or, from older portals, as a string.
QString pathText(const QVariant& value) {
  if (value.userType() == qMetaTypeId<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
  if (value.userType() == qMetaTypeId<QDBusVariant>()) return pathText(value.value<QDBusVariant>().variant());
  return value.toString();
}

}  // namespace

}  // namespace quorrel

Q_DECLARE_METATYPE(quorrel::PortalShortcut)

namespace quorrel {

GlobalShortcutsPortal::GlobalShortcutsPortal(const AppLanguage& language, Activated activated, Bound bound)
    : language_(language), activated_(std::move(activated)), bound_(std::move(bound)) {
  qDBusRegisterMetaType<PortalShortcut>();
  qDBusRegisterMetaType<QList<PortalShortcut>>();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                    QString::fromLatin1(kPropertiesInterface), QStringLiteral("Get"));
  get << QString::fromLatin1(kShortcutsInterface) << QStringLiteral("version");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    versionAnswered(call->reply());
    call->deleteLater();
  });
}

void GlobalShortcutsPortal::versionAnswered(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    diagnosticLog("Keys: the desktop portal offers no global shortcuts");
    return;
  }
  // Signals count only from the connection that answered as the portal.
  portal_ = reply.service();
  QDBusConnection::sessionBus().connect(portal_, QString::fromLatin1(kPortalPath),
                                        QString::fromLatin1(kShortcutsInterface), QStringLiteral("Activated"), this,
                                        SLOT(shortcutActivated(QDBusMessage)));
  QDBusMessage create =
      QDBusMessage::createMethodCall(portal_, QString::fromLatin1(kPortalPath), QString::fromLatin1(kShortcutsInterface),
                                     QStringLiteral("CreateSession"));
  create << QVariantMap{{QStringLiteral("handle_token"), QString::fromLatin1(kCreateToken)},
                        {QStringLiteral("session_handle_token"), QString::fromLatin1(kSessionToken)}};
  request(QString::fromLatin1(kCreateToken), create, SLOT(createSessionAnswered(uint, QVariantMap)));
}

void GlobalShortcutsPortal::request(const QString& token, QDBusMessage call, const char* answered) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  stopFollowing();
  // The Response may come right after the call's reply, so it is followed before the call.
  requestPath_ = QString::fromStdString(portalRequestPath(bus.baseService().toStdString(), token.toStdString()));
  requestSlot_ = answered;
  bus.connect(portal_, requestPath_, QString::fromLatin1(kRequestInterface), QStringLiteral("Response"), this,
              answered);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  const QString followed = requestPath_;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, followed](QDBusPendingCallWatcher* pending) {
    const QDBusMessage reply = pending->reply();
    pending->deleteLater();
    // The Response may have come first, and the next request may follow its own path already.
    if (requestPath_ != followed) return;
    if (reply.type() == QDBusMessage::ErrorMessage) {
      diagnosticLog("Keys: the desktop portal refused the global shortcuts: " + reply.errorMessage().toStdString());
      stopFollowing();
      return;
    }
    // A portal older than the tokens answers on a Request path of its own choosing.
    const QString answeredPath = reply.arguments().isEmpty() ? QString() : pathText(reply.arguments().front());
    if (answeredPath.isEmpty() || answeredPath == requestPath_) return;
    const char* slot = requestSlot_;
    stopFollowing();
    requestPath_ = answeredPath;
    requestSlot_ = slot;
    QDBusConnection::sessionBus().connect(portal_, requestPath_, QString::fromLatin1(kRequestInterface),
                                          QStringLiteral("Response"), this, slot);
  });
}

void GlobalShortcutsPortal::stopFollowing() {
  if (requestPath_.isEmpty()) return;
  QDBusConnection::sessionBus().disconnect(portal_, requestPath_, QString::fromLatin1(kRequestInterface),
                                           QStringLiteral("Response"), this, requestSlot_);
  requestPath_.clear();
  requestSlot_ = nullptr;
}

void GlobalShortcutsPortal::createSessionAnswered(uint response, const QVariantMap& results) {
  stopFollowing();
  sessionHandle_ = pathText(results.value(QStringLiteral("session_handle")));
  if (response != kResponseSuccess || sessionHandle_.isEmpty()) {
    diagnosticLog("Keys: the desktop portal made no global-shortcuts session");
    sessionHandle_.clear();
    return;
  }
  bindShortcuts();
}

void GlobalShortcutsPortal::bindShortcuts() {
  QList<PortalShortcut> shortcuts;
  for (const DesktopShortcut& shortcut : desktopShortcuts()) {
    shortcuts.push_back(
        {QString::fromLatin1(shortcut.id),
         {{QStringLiteral("description"),
           QString::fromUtf8(language_.text(shortcut.englishDescription, shortcut.germanDescription))},
          {QStringLiteral("preferred_trigger"), QString::fromStdString(preferredTrigger(shortcut))}}});
  }
  QDBusMessage bind = QDBusMessage::createMethodCall(portal_, QString::fromLatin1(kPortalPath),
                                                     QString::fromLatin1(kShortcutsInterface),
                                                     QStringLiteral("BindShortcuts"));
  bind << QVariant::fromValue(QDBusObjectPath(sessionHandle_)) << QVariant::fromValue(shortcuts) << QString()
       << QVariantMap{{QStringLiteral("handle_token"), QString::fromLatin1(kBindToken)}};
  request(QString::fromLatin1(kBindToken), bind, SLOT(bindAnswered(uint, QVariantMap)));
}

void GlobalShortcutsPortal::bindAnswered(uint response, const QVariantMap&) {
  stopFollowing();
  if (response != kResponseSuccess) {
    diagnosticLog("Keys: the desktop did not bind the global shortcuts");
    return;
  }
  diagnosticLog("Keys: bound through the desktop's global shortcuts");
  bound_();
}

void GlobalShortcutsPortal::shortcutActivated(const QDBusMessage& signal) {
  const QList<QVariant> arguments = signal.arguments();
  if (sessionHandle_.isEmpty() || arguments.size() < 2 || pathText(arguments[0]) != sessionHandle_) return;
  if (const DesktopShortcut* shortcut = findDesktopShortcut(arguments[1].toString().toStdString())) {
    activated_(*shortcut);
  }
}

}  // namespace quorrel
