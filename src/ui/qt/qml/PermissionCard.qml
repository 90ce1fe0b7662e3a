import QtQuick
import QtQuick.Layouts
import "fade.js" as Fade

// The amber card that asks for the accessibility permission the keyboard keys need.
Rectangle {
    id: card
    property var content: popover.frame.permissionCard || ({})
    property var colors: popover.colors

    implicitHeight: row.implicitHeight + 20
    radius: 10
    color: Fade.fade(colors.amber, 0.12)
    border.width: 1
    border.color: Fade.fade(colors.amber, 0.35)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10
        SymbolIcon {
            symbol: popover.frame.icons.keyboard
            size: 18
            color: card.colors.amber
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            PText {
                Layout.fillWidth: true
                Layout.preferredWidth: 10
                wrapMode: Text.WordWrap
                text: card.content.title || ""
                size: 12
                weight: Font.DemiBold
            }
            PText {
                // Free in width, as high as its wrapped lines.
                Layout.fillWidth: true
                Layout.preferredWidth: 10
                text: card.content.explanation || ""
                size: 10.5
                color: card.colors.secondary
                wrapMode: Text.WordWrap
            }
        }
        Item { Layout.minimumWidth: 4 }
        TextButton {
            objectName: "grantAccessibility"
            text: card.content.button || ""
            prominent: true
            onClicked: popover.grantAccessibility()
        }
    }
}
