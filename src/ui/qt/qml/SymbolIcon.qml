import QtQuick
import QtQuick.Controls.impl

// A system symbol: the icon theme's icon of that meaning, or our own drawing, tinted. `size` is
// the symbol's point size.
IconImage {
    property var symbol: ({})
    property real size: 12

    name: symbol.name || ""
    source: symbol.source || ""
    sourceSize: Qt.size(Math.round(size * 1.15), Math.round(size * 1.15))
    width: sourceSize.width
    height: sourceSize.height
    fillMode: Image.PreserveAspectFit
}
