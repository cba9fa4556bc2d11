import QtQuick
import QtQuick.Controls

// The app's text button, named by its text on the accessibility bus. A press through the bus
// clicks it, as a pointer click does: the plain control offers the action but ignores it. Qt 6.4
// tells the bus nothing of a disabled control: its description says it, and a press then does
// nothing, as a click does nothing.
//
// `help` is a sentence on what the button does: it shows as the tooltip, and the bus reads it as
// the description, after "Unavailable." while the button is disabled.
Button {
    id: control
    property string help: ""
    Accessible.name: text
    Accessible.description: control.enabled ? control.help
                                             : control.help.length > 0 ? "Unavailable. " + control.help : "Unavailable"
    ToolTip.visible: control.hovered && control.help.length > 0
    ToolTip.text: control.help
    Accessible.onPressAction: if (control.enabled) control.clicked()
    // Hidden (or inside something hidden), it is not on the accessibility bus either.
    Accessible.ignored: !visible
}
