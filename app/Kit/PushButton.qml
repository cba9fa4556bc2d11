import QtQuick
import QtQuick.Controls

// The app's text button. A press through the accessibility bus clicks it, as a pointer click
// does: the plain control offers the action but does nothing with it.
Button {
    Accessible.onPressAction: clicked()
}
