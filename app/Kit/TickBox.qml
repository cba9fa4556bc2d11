import QtQuick
import Quillmar

// The kit's three-state check box ("on", "off", "mixed"). It never changes its own state: the
// caller decides in `toggled` and sets `state` again. Named apart from the Controls check box.
Item {
    id: box
    property string tickState: "off"
    signal toggled()
    implicitWidth: 18
    implicitHeight: 18
    Accessible.role: Accessible.CheckBox
    Accessible.name: tickState === "on" ? "Selected" : tickState === "mixed" ? "Partly selected" : "Not selected"

    SymbolIcon {
        anchors.centerIn: parent
        font.pixelSize: 18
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
