import QtQuick
import "fade.js" as Fade
import "."

// A one-pixel horizontal separator.
Rectangle {
    property real strength: 0.35
    implicitHeight: 1
    color: Fade.fade(Theme.colors.secondary, strength)
}
