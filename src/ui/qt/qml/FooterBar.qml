import QtQuick
import QtQuick.Layouts
import "fade.js" as Fade

// The footer: the update manager's notice, the reset and updates buttons and the quit button.
Item {
    id: footer
    // The popover's model, handed down from the root view.
    required property var popover
    property var content: popover.frame.footer
    property var colors: popover.colors

    implicitHeight: column.implicitHeight + 18

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 9
        anchors.bottomMargin: 9
        spacing: 4

        PText {
            Layout.alignment: Qt.AlignHCenter
            visible: footer.content.hasNotice
            text: footer.content.notice || ""
            size: 10
            weight: Font.Medium
            color: footer.colors.cyan
        }

        RowLayout {
            spacing: 12
            PlainButton {
                objectName: "resetButton"
                contentItem: PText {
                    text: footer.content.resetButton
                    size: 11
                    weight: Font.Medium
                    color: footer.colors.secondary
                }
                onClicked: popover.resetBrightness()
            }
            PlainButton {
                objectName: "updatesButton"
                enabled: footer.content.updatesEnabled
                contentItem: PText {
                    text: footer.content.updatesButton
                    size: 11
                    weight: Font.Medium
                    color: footer.colors.secondary
                }
                onClicked: popover.checkForUpdates()
            }
            Item { Layout.fillWidth: true }
            PlainButton {
                objectName: "quitButton"
                fill: Fade.fade(footer.colors.primary, 0.07)
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
                contentItem: Row {
                    spacing: 4
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: popover.frame.icons.power
                        size: 10.5
                        color: quitLabel.color
                    }
                    PText {
                        id: quitLabel
                        text: footer.content.quitButton
                        size: 11.5
                        weight: Font.DemiBold
                        color: Fade.fade(footer.colors.primary, 0.9)
                    }
                }
                onClicked: popover.quit()
            }
        }
    }
}
