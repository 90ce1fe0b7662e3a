import QtQuick
import QtQuick.Controls.Basic
import "."

// A switch at the mini control size, without a label.
Switch {
    id: control
    padding: 0
    implicitWidth: 26
    implicitHeight: 15
    indicator: Rectangle {
        width: 26
        height: 15
        radius: height / 2
        color: control.checked ? Theme.colors.blue : Qt.rgba(0.5, 0.5, 0.5, 0.35)
        Rectangle {
            width: 13
            height: 13
            radius: 6.5
            y: 1
            x: control.checked ? parent.width - width - 1 : 1
            color: "white"
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.15)
        }
    }
    contentItem: Item {}
}
