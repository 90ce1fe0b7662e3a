#include "app/desktop_appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStyle>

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
      QGuiApplication::setPalette(darkPalette());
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

QPalette DesktopAppearance::darkPalette() {
  const QColor window(0x2b, 0x2b, 0x2d);
  const QColor text(0xf2, 0xf2, 0xf2);
  const QColor base(0x1e, 0x1e, 0x1e);
  const QColor button(0x3a, 0x3a, 0x3c);
  QPalette palette(button, window);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(0xf2, 0xf2, 0xf2, 140));
  palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2, 90));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0xf2, 0xf2, 0xf2, 90));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2, 90));
  return palette;
}

}  // namespace quorrel
