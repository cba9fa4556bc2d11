import QtQuick
import QtQuick.Controls

// A toolbar button that shows a symbol; give it `Accessible.name`. A press through the
// accessibility bus clicks it, as a pointer click does; disabled, it is described so and ignores it.
ToolButton {
    id: control
    Accessible.description: control.enabled ? "" : "Unavailable"
    Accessible.onPressAction: if (control.enabled) control.clicked()
    // Hidden (or inside something hidden), it is not on the accessibility bus either.
    Accessible.ignored: !visible
}
