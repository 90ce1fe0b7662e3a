import QtQuick
import QtQuick.Controls.Basic

// A button without a bezel: its content and an optional rounded fill are all it draws.
Button {
    id: control
    property string toolTip: ""
    property color fill: "transparent"
    property real cornerRadius: 6

    flat: true
    padding: 0
    hoverEnabled: true
    opacity: enabled ? 1.0 : 0.45
    ToolTip.visible: toolTip.length > 0 && hovered
    ToolTip.text: toolTip
    ToolTip.delay: 600
    background: Rectangle {
        radius: control.cornerRadius
        color: control.fill
        opacity: control.down ? 0.7 : 1.0
    }
}
