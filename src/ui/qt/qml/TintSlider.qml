import QtQuick
import QtQuick.Controls.Basic
import "."

// A slider whose filled track carries the tint.
Slider {
    id: control
    property color tint: Theme.colors.blue

    padding: 0
    implicitHeight: 18
    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: control.availableWidth
        height: 4
        radius: 2
        color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: control.tint
        }
    }
    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 16
        height: 16
        radius: 8
        color: "white"
        border.width: 0.5
        border.color: Qt.rgba(0, 0, 0, 0.25)
    }
}
