import QtQuick
import QtQuick.Layouts
import "fade.js" as Fade

// The banner at the top of the body while a newer version exists. Only its button reacts.
Rectangle {
    id: banner
    // The popover's model, handed down from the root view.
    required property var popover
    property var content: popover.frame.updateBanner || ({})
    property var colors: popover.colors

    implicitHeight: row.implicitHeight + 20
    radius: 10
    color: Fade.fade(colors.blue, 0.12)
    border.width: 1
    border.color: Fade.fade(colors.cyan, 0.35)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10
        SymbolIcon {
            symbol: popover.frame.icons.update
            size: 16
            color: banner.colors.cyan
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            PText {
                text: banner.content.title || ""
                size: 11.5
                weight: Font.DemiBold
            }
            PText {
                Layout.fillWidth: true
                text: banner.content.subtitle || ""
                size: 10
                wrapMode: Text.Wrap
                color: banner.content.isFailure ? banner.colors.red : banner.colors.secondary
            }
        }
        TextButton {
            objectName: "updateButton"
            text: banner.content.button || ""
            prominent: true
            onClicked: popover.installUpdate()
        }
    }
}
