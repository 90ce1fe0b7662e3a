import QtQuick
import QtQuick.Layouts

// The brightness panel: header with the rescan button, then a card per display or the
// empty-state text.
ColumnLayout {
    id: section
    // The popover's model, handed down from the root view.
    required property var popover
    property var content: popover.displays
    property var colors: popover.colors

    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        Row {
            spacing: 5
            SymbolIcon {
                symbol: section.content.icons.title
                size: 12
                color: section.colors.secondary
                anchors.verticalCenter: parent.verticalCenter
            }
            PText {
                text: section.content.title
                size: 12
                weight: Font.DemiBold
                color: section.colors.secondary
            }
        }
        Item { Layout.fillWidth: true }
        PlainButton {
            objectName: "rescanButton"
            toolTip: section.content.rescanTooltip
            contentItem: SymbolIcon {
                symbol: section.content.icons.rescan
                size: 11
                color: section.colors.secondary
            }
            onClicked: popover.rescanDisplays()
        }
    }

    PText {
        visible: section.content.hasEmptyText
        text: section.content.emptyText || ""
        size: 12
        color: section.colors.secondary
    }

    // A row per card, keyed by position, so a card (and a slider being dragged) stays while its
    // values change; a change updates only the roles of the rows it touched.
    Repeater {
        model: popover.displayCards
        delegate: DisplayCard {
            popover: section.popover
            Layout.fillWidth: true
            card: model
        }
    }
}
