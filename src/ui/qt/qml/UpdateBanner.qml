import QtQuick
import QtQuick.Layouts
import "fade.js" as Fade

// The banner at the top of the body while a newer version exists. Only its button reacts.
Rectangle {
    id: banner
    objectName: "updateBanner"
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
        // The texts take the room the button leaves and elide what does not fit (a version may be
        // 64 digits long), so the button always stays inside the banner.
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            PText {
                objectName: "updateTitle"
                text: banner.content.title || ""
                size: 11.5
                weight: Font.DemiBold
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            PText {
                text: banner.content.subtitle || ""
                size: 10
                wrapMode: Text.Wrap
                Layout.fillWidth: true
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
