import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "fade.js" as Fade

// The audio panel: header with the status badge, then one card whose content follows the
// bridge's status, and the output-device chips.
ColumnLayout {
    id: section
    // The popover's model, handed down from the root view.
    required property var popover
    property var content: popover.audio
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
        Row {
            spacing: 4
            Rectangle {
                visible: section.content.badge.showsDot
                width: 6
                height: 6
                radius: 3
                color: section.content.badge.color
                anchors.verticalCenter: parent.verticalCenter
            }
            PText {
                objectName: "statusBadge"
                text: section.content.badge.text
                size: 10
                weight: section.content.badge.isSemibold ? Font.DemiBold : Font.Medium
                color: section.content.badge.color
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight + 22
        radius: 11
        color: Fade.fade(section.colors.primary, 0.045)
        border.width: 1
        border.color: Fade.fade(section.colors.primary, 0.08)
        clip: true

        ColumnLayout {
            id: card
            anchors.fill: parent
            anchors.margins: 11
            spacing: 10

            // starting
            RowLayout {
                visible: section.content.content === "starting"
                spacing: 8
                BusyIndicator {
                    implicitWidth: 16
                    implicitHeight: 16
                    padding: 0
                    running: visible
                }
                PText {
                    Layout.fillWidth: true
                    text: section.content.line
                    size: 11.5
                    color: section.colors.secondary
                    elide: Text.ElideRight
                }
            }

            // activeDriverless: volume row, then output row
            RowLayout {
                visible: section.content.content === "activeDriverless"
                spacing: 8
                PlainButton {
                    objectName: "muteButton"
                    implicitWidth: 24
                    implicitHeight: 24
                    contentItem: Item {
                        SymbolIcon {
                            anchors.centerIn: parent
                            symbol: section.content.volume ? section.content.volume.muteIcon : ({})
                            size: 13
                            color: section.content.volume ? section.content.volume.muteColor : "transparent"
                        }
                    }
                    onClicked: popover.toggleMute()
                }
                TintSlider {
                    objectName: "volumeSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: section.content.volume ? section.content.volume.sliderMaximum : 1
                    value: section.content.volume ? section.content.volume.sliderValue : 0
                    tint: section.content.volume ? section.content.volume.sliderTint : section.colors.blue
                    onMoved: popover.dragVolumeSlider(value)
                }
                PText {
                    Layout.preferredWidth: 40
                    horizontalAlignment: Text.AlignRight
                    text: section.content.volume ? section.content.volume.percent : ""
                    size: 11
                    weight: Font.DemiBold
                    monospaced: true
                    color: section.content.volume ? section.content.volume.percentColor : section.colors.secondary
                }
            }
            RowLayout {
                visible: section.content.content === "activeDriverless"
                spacing: 8
                SymbolIcon {
                    symbol: section.content.icons.waveform
                    size: 10.5
                    color: section.colors.green
                }
                PText {
                    Layout.fillWidth: true
                    text: section.content.output ? section.content.output.line : ""
                    size: 10.5
                    color: section.colors.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Row {
                    spacing: 5
                    PText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: section.content.output ? section.content.output.boostLabel : ""
                        size: 10.5
                        weight: Font.Bold
                        monospaced: true
                    }
                    MiniSwitch {
                        objectName: "boostSwitch"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: section.content.output ? section.content.output.boostEnabled : false
                        hoverEnabled: true
                        ToolTip.visible: hovered
                        ToolTip.text: section.content.output ? section.content.output.boostTooltip : ""
                        onToggled: popover.setBoostEnabled(checked)
                    }
                }
            }

            // error
            ColumnLayout {
                Layout.fillWidth: true
                visible: section.content.content === "error"
                spacing: 6
                PText {
                    Layout.fillWidth: true
                    text: section.content.line
                    size: 11
                    color: section.colors.red
                    wrapMode: Text.WordWrap
                }
                TextButton {
                    objectName: "reconnectButton"
                    text: section.content.reconnectButton
                    onClicked: popover.reconnect()
                }
            }

            // needsPermission and backgroundMusicActive: heading and explanation
            ColumnLayout {
                Layout.fillWidth: true
                visible: section.content.content === "needsPermission"
                         || section.content.content === "backgroundMusicActive"
                spacing: 8
                PText {
                    Layout.fillWidth: true
                    text: section.content.heading
                    size: 12
                    weight: Font.DemiBold
                    wrapMode: Text.WordWrap
                }
                PText {
                    Layout.fillWidth: true
                    text: section.content.explanation
                    size: 10.5
                    color: section.colors.secondary
                    wrapMode: Text.WordWrap
                }
                RowLayout {
                    visible: section.content.content === "needsPermission"
                    spacing: 8
                    TextButton {
                        objectName: "openSettingsButton"
                        // Absent where the desktop has no settings page to open.
                        visible: text !== ""
                        text: section.content.settingsButton
                        onClicked: popover.openAudioSettings()
                    }
                    TextButton {
                        objectName: "retryButton"
                        text: section.content.retryButton
                        prominent: true
                        onClicked: popover.reconnect()
                    }
                }
                TextButton {
                    visible: section.content.content === "backgroundMusicActive"
                             && section.content.hasSwitchButton
                    Layout.fillWidth: true
                    prominent: true
                    textSize: 11.5
                    symbol: section.content.icons.bolt
                    text: section.content.switchButton ? section.content.switchButton.text : ""
                    onClicked: popover.selectOutputDevice(section.content.switchButton.deviceUID)
                }
            }

            // idleNativeVolume
            ColumnLayout {
                Layout.fillWidth: true
                visible: section.content.content === "idleNativeVolume"
                spacing: 8
                RowLayout {
                    spacing: 6
                    SymbolIcon {
                        symbol: section.content.icons.check
                        size: 11.5
                        color: section.colors.secondary
                    }
                    PText {
                        Layout.fillWidth: true
                        text: section.content.line
                        size: 11.5
                        color: section.colors.secondary
                        elide: Text.ElideRight
                    }
                }
                TextButton {
                    visible: section.content.hasSwitchButton
                    Layout.fillWidth: true
                    textSize: 11.5
                    symbol: section.content.icons.display
                    text: section.content.switchButton ? section.content.switchButton.text : ""
                    onClicked: popover.selectOutputDevice(section.content.switchButton.deviceUID)
                }
            }

            Divider {
                visible: section.content.chips.length > 0
                Layout.fillWidth: true
                strength: 0.25
            }
            RowLayout {
                visible: section.content.chips.length > 0
                spacing: 6
                Repeater {
                    model: section.content.chips
                    delegate: PlainButton {
                        objectName: "deviceChip"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 10
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 4
                        bottomPadding: 4
                        fill: modelData.fillColor
                        contentItem: PText {
                            text: modelData.name
                            horizontalAlignment: Text.AlignHCenter
                            size: 10
                            weight: modelData.isCurrent ? Font.Bold : Font.Medium
                            color: modelData.textColor
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        onClicked: popover.selectOutputDevice(modelData.deviceUID)
                    }
                }
            }
        }
    }
}
