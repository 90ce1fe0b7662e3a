import QtQuick
import QtQuick.Layouts
import "."

// The popover's root: header, the session's notices, a body that scrolls beyond its largest height, footer. The
// window takes its size from this item: always 362 wide, as high as the content.
Rectangle {
    id: root
    // The popover's model; the view is created with it.
    required property var popover
    readonly property real popoverWidth: 362
    readonly property real maximumBodyHeight: 560

    width: popoverWidth
    height: column.implicitHeight
    implicitWidth: popoverWidth
    implicitHeight: column.implicitHeight
    color: popover.colors.window

    // The leaf components take their colours from the Theme singleton.
    Binding {
        target: Theme
        property: "colors"
        value: root.popover.colors
    }

    ColumnLayout {
        id: column
        width: root.popoverWidth
        spacing: 0

        HeaderBar {
            popover: root.popover
            Layout.fillWidth: true
        }
        SessionNotices {
            popover: root.popover
            Layout.fillWidth: true
        }
        Divider { Layout.fillWidth: true }

        Flickable {
            id: scroller
            objectName: "body"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(body.paddedHeight, root.maximumBodyHeight)
            contentWidth: width
            contentHeight: body.paddedHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: body
                width: scroller.width - 28
                x: 14
                y: 14
                spacing: 12
                // The padding below the last card counts into the content height.
                readonly property real paddedHeight: implicitHeight + 28

                UpdateBanner {
                    popover: root.popover
                    Layout.fillWidth: true
                    visible: popover.frame.hasUpdateBanner
                }
                PermissionCard {
                    popover: root.popover
                    Layout.fillWidth: true
                    visible: popover.frame.hasPermissionCard
                }
                DisplaySection {
                    popover: root.popover
                    Layout.fillWidth: true
                }
                AudioSection {
                    popover: root.popover
                    Layout.fillWidth: true
                }
                SettingsCard {
                    popover: root.popover
                    Layout.fillWidth: true
                }
            }
        }

        Divider { Layout.fillWidth: true }
        FooterBar {
            popover: root.popover
            Layout.fillWidth: true
        }
    }
}
