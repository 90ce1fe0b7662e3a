import QtQuick

// The popover's root view. Its sections arrive with their subsystems; until then it is an
// empty panel of the popover's width.
Rectangle {
    width: 362
    height: 240
    color: "#f2f2f4"
    border.color: "#c8c8cc"
    radius: 10
}
