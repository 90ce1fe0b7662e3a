import QtQuick
import QtQuick.Layouts
import "fade.js" as Fade

// One display: name, back-end badge, brightness slider with percentage, for external displays
// the preset buttons, for a DDC/CI display the switch "Hardware, then dimming", and for one whose
// DDC/CI channel is closed the line on how to allow it.
Rectangle {
    id: cardView
    // The popover's model, handed down from the root view.
    required property var popover
    // The Repeater's row; `card` reads its roles.
    required property var model
    property var card: ({})
    property var colors: popover.colors
    property var icons: popover.displays.icons

    implicitHeight: column.implicitHeight + 22
    radius: 11
    color: Fade.fade(colors.primary, 0.045)
    border.width: 1
    border.color: Fade.fade(colors.primary, 0.08)
    clip: true

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 11
        spacing: 8

        RowLayout {
            spacing: 6
            SymbolIcon {
                symbol: cardView.card.icon
                size: 13
                color: cardView.card.iconColor
            }
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                PText {
                    Layout.fillWidth: true
                    text: cardView.card.name
                    size: 12.5
                    weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                PText {
                    text: cardView.card.subtitle
                    size: 10
                    color: cardView.colors.secondary
                }
            }
            Rectangle {
                implicitWidth: badge.implicitWidth + 12
                implicitHeight: badge.implicitHeight + 5
                radius: height / 2
                color: cardView.card.badgeFill
                PText {
                    id: badge
                    anchors.centerIn: parent
                    text: cardView.card.badge
                    size: 9.5
                    weight: Font.DemiBold
                    color: cardView.card.badgeColor
                }
            }
        }

        RowLayout {
            spacing: 8
            SymbolIcon {
                symbol: cardView.icons.sunMin
                size: 11
                color: cardView.colors.secondary
            }
            TintSlider {
                objectName: "brightnessSlider"
                Layout.fillWidth: true
                from: cardView.card.sliderMinimum
                to: cardView.card.sliderMaximum
                value: cardView.card.sliderValue
                tint: cardView.card.sliderTint
                onMoved: popover.dragBrightnessSlider(cardView.card.displayID, value)
            }
            PText {
                Layout.preferredWidth: 36
                horizontalAlignment: Text.AlignRight
                text: cardView.card.percent
                size: 11
                weight: Font.DemiBold
                monospaced: true
                color: cardView.colors.secondary
            }
        }

        RowLayout {
            visible: cardView.card.presets.length > 0
            spacing: 6
            Repeater {
                // A count, not the list: a level change gives the buttons new colours, and the
                // buttons read them without being made again.
                model: cardView.card.presets.length
                delegate: PlainButton {
                    required property int index
                    readonly property var preset: cardView.card.presets[index]
                    objectName: "preset" + preset.label
                    Layout.fillWidth: true
                    topPadding: 4
                    bottomPadding: 4
                    fill: preset.fillColor
                    contentItem: PText {
                        text: preset.label
                        horizontalAlignment: Text.AlignHCenter
                        size: 10.5
                        weight: Font.DemiBold
                        monospaced: true
                        color: preset.textColor
                    }
                    onClicked: popover.choosePreset(cardView.card.displayID, preset.level)
                }
            }
        }

        RowLayout {
            visible: cardView.card.combinedRangeLabel !== ""
            Layout.fillWidth: true
            PText {
                text: cardView.card.combinedRangeLabel
                size: 10.5
                color: cardView.colors.secondary
            }
            Item { Layout.fillWidth: true }
            MiniSwitch {
                objectName: "combinedRangeSwitch"
                checked: cardView.card.combinedRangeOn
                onToggled: popover.setCombinedRange(cardView.card.displayID, checked)
            }
        }

        PText {
            objectName: "ddcAccessLine"
            visible: cardView.card.accessLine !== ""
            Layout.fillWidth: true
            text: cardView.card.accessLine
            size: 10
            color: cardView.colors.secondary
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            maximumLineCount: 2
        }
    }
}
