import QtQuick
import QtQuick.Layouts
import "fade.js" as Fade

// The settings card: the night light's row, three switches and, while the keys may be taken, the
// keys-active line.
Rectangle {
    id: card
    // The popover's model, handed down from the root view.
    required property var popover
    property var content: popover.settings
    property var colors: popover.colors

    implicitHeight: column.implicitHeight + 22
    radius: 10
    color: Fade.fade(colors.primary, 0.035)
    clip: true

    component SwitchRow: RowLayout {
        property var row: ({})
        signal toggled(bool on)
        Layout.fillWidth: true
        PText {
            text: row.label || ""
            size: 11.5
        }
        Item { Layout.fillWidth: true }
        MiniSwitch {
            checked: row.isOn || false
            onToggled: parent.toggled(checked)
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 11
        spacing: 8

        // The night light: off, on or scheduled, and what it does now.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                PText {
                    text: card.content.nightLight.title
                    size: 11.5
                }
                Item { Layout.fillWidth: true }
                Repeater {
                    model: card.content.nightLight.buttons
                    TextButton {
                        required property var modelData
                        text: modelData.label
                        textSize: 10.5
                        prominent: modelData.selected
                        onClicked: popover.chooseNightLight(modelData.choice)
                    }
                }
            }
            PText {
                visible: text !== ""
                Layout.fillWidth: true
                text: card.content.nightLight.detail
                size: 10.5
                color: card.colors.secondary
                wrapMode: Text.Wrap
            }
        }
        SwitchRow {
            visible: card.content.syncAllDisplays.isShown
            row: card.content.syncAllDisplays
            onToggled: (on) => popover.setSyncAllDisplays(on)
        }
        SwitchRow {
            row: card.content.allowUltraDim
            onToggled: (on) => popover.setAllowUltraDim(on)
        }
        SwitchRow {
            row: card.content.launchAtLogin
            onToggled: (on) => popover.setLaunchAtLogin(on)
        }
        RowLayout {
            visible: card.content.hasKeysActiveLine
            Layout.topMargin: 2
            spacing: 5
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                symbol: card.content.icons.check
                size: 11
                color: card.colors.green
            }
            // In a Wayland session the line carries a configuration line of the compositor's.
            PText {
                Layout.fillWidth: true
                text: card.content.keysActiveLine || ""
                size: 10.5
                color: card.colors.secondary
                wrapMode: Text.Wrap
            }
        }
    }
}
