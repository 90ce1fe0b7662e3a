import QtQuick
import "."

// A text in the system font at a size in points, with a weight and optionally the monospaced
// design. Points are the popover's layout unit, so the size is converted from pixels.
Text {
    property real size: 12
    property int weight: Font.Normal
    property bool monospaced: false

    font.pointSize: size * 72 / 96
    font.weight: weight
    font.family: monospaced ? "monospace" : Qt.application.font.family
    color: Theme.colors.primary
    textFormat: Text.PlainText
}
