import QtQuick
import Quillmar

// The kit's three-state check box ("on", "off", "mixed"). It never changes its own state: the
// caller decides in `toggled` and sets `state` again. Named apart from the Controls check box.
// `label` names what it ticks, for the accessibility bus.
Item {
    id: box
    property string tickState: "off"
    property string label
    signal toggled()
    implicitWidth: 18
    implicitHeight: 18
    activeFocusOnTab: true
    Accessible.role: Accessible.CheckBox
    Accessible.name: label.length > 0 ? label
                     : tickState === "on" ? "Selected" : tickState === "mixed" ? "Partly selected" : "Not selected"
    Accessible.checkable: true
    Accessible.checked: tickState === "on"
    Accessible.focusable: true
    Accessible.onPressAction: box.toggled()
    Accessible.onToggleAction: box.toggled()
    // Hidden (or inside something hidden), it is not on the accessibility bus either.
    Accessible.ignored: !visible
    Keys.onSpacePressed: box.toggled()

    Rectangle {
        visible: box.activeFocus
        anchors.fill: parent
        anchors.margins: -2
        radius: 4
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
    }

    SymbolIcon {
        anchors.centerIn: parent
        font.pixelSize: Theme.px(18)
        symbol: box.tickState === "on" ? "checkmark.square.fill"
                : box.tickState === "mixed" ? "minus.square.fill" : "square"
        color: box.tickState === "off" ? Theme.secondary : Theme.accent
    }
    // Takes the press for itself, so a click on the box never also reaches the row around it.
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: box.toggled()
    }
}
