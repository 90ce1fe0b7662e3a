#include "app/desktop_appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStyle>

#include "ui/qt/dark_palette.h"

namespace quorrel {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";

// The portal's Read answers a variant that holds the value, older portals one more level deep.
QVariant unwrapped(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

}  // namespace

DesktopAppearance::DesktopAppearance() : platformPalette_(QGuiApplication::palette()) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
              QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
              SLOT(settingChanged(QDBusMessage)));
  QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                     QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
  read << QString::fromLatin1(kAppearanceNamespace) << QString::fromLatin1(kColorSchemeKey);
  // Asked without waiting: a portal that is slow to start does not hold up the launch.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<QVariant> reply = *call;
    if (reply.isValid()) apply(unwrapped(reply.value()).toUInt());
    call->deleteLater();
  });
}

void DesktopAppearance::settingChanged(const QDBusMessage& signal) {
  const QList<QVariant> arguments = signal.arguments();
  if (arguments.size() != 3 || arguments[0].toString() != QLatin1String(kAppearanceNamespace) ||
      arguments[1].toString() != QLatin1String(kColorSchemeKey)) {
    return;
  }
  apply(unwrapped(arguments[2]).toUInt());
}

void DesktopAppearance::apply(uint colorScheme) {
  switch (static_cast<ColorScheme>(colorScheme)) {
    case ColorScheme::preferDark:
      QGuiApplication::setPalette(ui::darkPalette());
      return;
    case ColorScheme::preferLight:
      QGuiApplication::setPalette(QApplication::style()->standardPalette());
      return;
    case ColorScheme::noPreference:
      break;
  }
  // Values the setting may gain later count as no preference.
  QGuiApplication::setPalette(platformPalette_);
}

}  // namespace quorrel
