pragma Singleton
import QtQuick

// The popover's colours for the leaf components (texts, switches, sliders, buttons, dividers);
// the root view binds them to its model's colours.
QtObject {
    property var colors: ({})
}
