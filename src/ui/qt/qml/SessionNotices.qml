import QtQuick
import QtQuick.Layouts
import "fade.js" as Fade

// Under the header: the facts of the session the user must know (running through XWayland, no
// tray icon), one wrapped line each on a faint amber strip. Absent when there are none.
Rectangle {
    id: strip
    // The popover's model, handed down from the root view.
    required property var popover
    property var notices: popover.frame.sessionNotices
    property var colors: popover.colors

    visible: notices.length > 0
    implicitHeight: column.implicitHeight + 12
    color: Fade.fade(colors.amber, 0.10)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 3

        Repeater {
            model: strip.notices
            PText {
                objectName: "sessionNotice"
                required property string modelData
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: modelData
                size: 10.5
                color: strip.colors.primary
            }
        }
    }
}
