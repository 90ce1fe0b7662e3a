#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QPalette>
#include <QString>

namespace quorrel {

// Follows the desktop's light or dark preference where the desktop tells it: the freedesktop
// appearance setting ("org.freedesktop.appearance" "color-scheme") read from the settings
// portal at start and whenever it changes. A preference for dark gives the application a dark
// palette, one for light the style's light palette; without a preference (or without a
// portal) the platform theme's own palette stays. The palette change reaches every window,
// which re-resolve their colours. Main thread.
class DesktopAppearance : public QObject {
  Q_OBJECT

 public:
  // The setting's values.
  enum class ColorScheme : uint { noPreference = 0, preferDark = 1, preferLight = 2 };

  DesktopAppearance();

 private Q_SLOTS:
  // SettingChanged(namespace, key, value) of the portal.
  void settingChanged(const QDBusMessage& signal);

 private:
  void apply(uint colorScheme);

  // The platform theme's palette, for "no preference".
  const QPalette platformPalette_;
};

}  // namespace quorrel
