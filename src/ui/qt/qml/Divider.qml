import QtQuick
import "fade.js" as Fade

// A one-pixel horizontal separator.
Rectangle {
    property real strength: 0.35
    implicitHeight: 1
    color: Fade.fade(popover.colors.secondary, strength)
}
