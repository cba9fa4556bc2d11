import QtQuick
import QtQuick.Controls

// The app's on/off switch; give it `Accessible.name`. A press or toggle through the accessibility
// bus flips it as a pointer click does (the plain control offers the actions but ignores them);
// disabled, it is described so and ignores them.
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
    // Hidden (or inside something hidden), it is not on the accessibility bus either.
    Accessible.ignored: !visible
}
