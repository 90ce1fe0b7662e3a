import QtQuick
import "fade.js" as Fade

// The amber card that asks for the accessibility permission the keyboard keys need: the symbol,
// the title over the explanation, a flexible gap of at least 4 and the button, in one row centred
// vertically. The texts take whatever width the symbol and the button leave and wrap within it;
// the card is as high as its tallest piece. Placed by hand rather than in a RowLayout, because the
// wrapped texts' height depends on the width the row hands them.
Rectangle {
    id: card
    // The popover's model, handed down from the root view.
    required property var popover
    property var content: popover.frame.permissionCard || ({})
    property var colors: popover.colors

    readonly property real padding: 10
    readonly property real spacing: 10
    readonly property real minimumGap: 4

    implicitHeight: Math.max(symbol.height, texts.implicitHeight, button.implicitHeight) + 2 * padding
    radius: 10
    color: Fade.fade(colors.amber, 0.12)
    border.width: 1
    border.color: Fade.fade(colors.amber, 0.35)

    SymbolIcon {
        id: symbol
        x: card.padding
        anchors.verticalCenter: parent.verticalCenter
        symbol: popover.frame.icons.keyboard
        size: 18
        color: card.colors.amber
    }
    Column {
        id: texts
        x: symbol.x + symbol.width + card.spacing
        // The gap before the button is the spacer with the row's spacing on both sides.
        width: Math.max(0, button.x - card.spacing - card.minimumGap - card.spacing - x)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        PText {
            width: parent.width
            wrapMode: Text.WordWrap
            text: card.content.title || ""
            size: 12
            weight: Font.DemiBold
        }
        PText {
            width: parent.width
            wrapMode: Text.WordWrap
            text: card.content.explanation || ""
            size: 10.5
            color: card.colors.secondary
        }
    }
    TextButton {
        id: button
        objectName: "grantAccessibility"
        x: card.width - card.padding - width
        anchors.verticalCenter: parent.verticalCenter
        text: card.content.button || ""
        prominent: true
        onClicked: popover.grantAccessibility()
    }
}
