import QtQuick
import QtQuick.Controls
import Quillmar

// The app's on/off switch: a rounded track, filled with the accent while on, and a knob that
// slides to the side that is set. Give it `Accessible.name`. A press or toggle through the
// accessibility bus flips it as a pointer click does (the plain control offers the actions but
// ignores them); disabled, it is described so and ignores them.
Switch {
    id: control
    function flip() {
        if (!control.enabled) return
        control.toggle()
        control.toggled()
    }
    Accessible.description: control.enabled ? "" : "Unavailable"
    Accessible.onPressAction: control.flip()
    Accessible.onToggleAction: control.flip()

    indicator: Rectangle {
        implicitWidth: 38
        implicitHeight: 22
        x: control.text.length > 0 ? control.leftPadding : (control.width - width) / 2
        y: (control.height - height) / 2
        radius: height / 2
        opacity: control.enabled ? 1 : 0.45
        color: control.checked ? Theme.accent : Theme.faded(Theme.secondary, 0.35)
        border.width: control.visualFocus ? 2 : 0
        border.color: Qt.darker(Theme.accent, 1.3)
        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: control.down ? Theme.background : "white"
            border.width: 0.5
            border.color: Theme.faded(Theme.secondary, 0.5)
            Behavior on x {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
            }
        }
    }

    // Hidden (or inside something hidden), it is not on the accessibility bus either.
    Accessible.ignored: !visible
}
