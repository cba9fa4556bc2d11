import QtQuick
import QtQuick.Controls

// The app's text button, named by its text on the accessibility bus. A press through the bus
// clicks it, as a pointer click does: the plain control offers the action but ignores it.
Button {
    Accessible.name: text
    Accessible.onPressAction: clicked()
}
