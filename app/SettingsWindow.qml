import QtQuick
import Quillmar

// The settings window; its content comes with the settings screen.
Window {
    title: "Settings"
    width: 520
    height: 380
    minimumWidth: 420
    minimumHeight: 300
    color: Theme.background

    SectionPlaceholder {
        anchors.fill: parent
        title: "Settings"
        symbol: "gearshape.2"
    }
}
