import QtQuick
import QtQuick.Layouts
import "fade.js" as Fade

// The header: application icon, title with the version badge, maker credit and the language
// switch.
Item {
    id: header
    // The popover's model, handed down from the root view.
    required property var popover
    property var frame: popover.frame
    property var colors: popover.colors

    implicitHeight: row.implicitHeight + 22

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 11
        anchors.bottomMargin: 11
        spacing: 10

        // A rounded square with the palette's blue-to-cyan gradient, top-leading to
        // bottom-trailing.
        Image {
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            source: "qrc:/quorrel/ui/icons/app.icon.background.svg"
            sourceSize: Qt.size(60, 60)
            SymbolIcon {
                anchors.centerIn: parent
                symbol: header.frame.icons.app
                size: 15
                color: "white"
            }
        }

        ColumnLayout {
            spacing: 1
            RowLayout {
                spacing: 5
                PText {
                    text: header.frame.header.title
                    size: 14
                    weight: Font.Bold
                }
                Rectangle {
                    implicitWidth: badge.implicitWidth + 10
                    implicitHeight: badge.implicitHeight + 2
                    radius: height / 2
                    color: Fade.fade(header.colors.primary, 0.07)
                    PText {
                        id: badge
                        anchors.centerIn: parent
                        text: header.frame.header.versionBadge
                        size: 10
                        weight: Font.DemiBold
                        color: header.colors.secondary
                    }
                }
            }
            PText {
                text: header.frame.header.makerCredit
                size: 10.5
                color: header.colors.secondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Item { Layout.fillWidth: true }

        PlainButton {
            objectName: "languageToggle"
            toolTip: header.frame.header.languageTooltip
            fill: Fade.fade(header.colors.primary, 0.08)
            leftPadding: 7
            rightPadding: 7
            topPadding: 4
            bottomPadding: 4
            contentItem: PText {
                text: header.frame.header.languageCode
                size: 10.5
                weight: Font.Bold
                monospaced: true
                color: Fade.fade(header.colors.primary, 0.8)
            }
            onClicked: popover.toggleLanguage()
        }
    }
}
