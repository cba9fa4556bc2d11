import QtQuick
import QtQuick.Controls

// The app's text button, named by its text on the accessibility bus. A press through the bus
// clicks it, as a pointer click does: the plain control offers the action but ignores it. Qt 6.4
// tells the bus nothing of a disabled control: its description says it, and a press then does
// nothing, as a click does nothing.
Button {
    id: control
    Accessible.name: text
    Accessible.description: control.enabled ? "" : "Unavailable"
    Accessible.onPressAction: if (control.enabled) control.clicked()
}
