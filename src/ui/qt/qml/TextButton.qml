import QtQuick
import QtQuick.Controls.Basic
import "fade.js" as Fade
import "."

// A bordered push button at the small control size; `prominent` fills it with the tint.
Button {
    id: control
    property bool prominent: false
    property color tint: Theme.colors.blue
    property real textSize: 11
    property var symbol: null

    hoverEnabled: true
    leftPadding: 9
    rightPadding: 9
    topPadding: 3
    bottomPadding: 3
    implicitHeight: Math.max(22, implicitContentHeight + topPadding + bottomPadding)
    contentItem: Row {
        spacing: 5
        anchors.centerIn: control.background
        SymbolIcon {
            visible: control.symbol !== null
            symbol: control.symbol || ({})
            size: control.textSize
            color: label.color
            anchors.verticalCenter: parent.verticalCenter
        }
        PText {
            id: label
            text: control.text
            size: control.textSize
            weight: Font.Medium
            color: control.prominent ? "white" : Theme.colors.primary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        implicitWidth: 40
        radius: 5
        color: control.prominent ? control.tint : Fade.fade(Theme.colors.primary, 0.06)
        border.width: control.prominent ? 0 : 1
        border.color: Fade.fade(Theme.colors.primary, 0.2)
        opacity: control.down ? 0.75 : 1.0
    }
}
