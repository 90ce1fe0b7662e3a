import QtQuick
import QtQuick.Controls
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
            readonly property bool scrolls: contentHeight > height + 1

            // A body taller than the window shows that it scrolls: a bar at the side, and the
            // window's colour fading in over the rows below the edge.
            ScrollBar.vertical: ScrollBar {
                objectName: "bodyScrollBar"
                policy: scroller.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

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

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 0
            Rectangle {
                objectName: "bodyMoreBelow"
                visible: scroller.scrolls && !scroller.atYEnd
                width: parent.width
                height: 28
                y: -height
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0) }
                    GradientStop { position: 1.0; color: root.color }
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
