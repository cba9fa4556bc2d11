import QtQuick
import Quillmar

// A toolbar button of a screen's header: its symbol and its title (its name on the accessibility
// bus, where a press clicks it).
PushButton {
    id: button
    property string symbol
    leftPadding: 10
    rightPadding: 12
    topPadding: 5
    bottomPadding: 5

    contentItem: Row {
        spacing: 6
        opacity: button.enabled ? 1 : 0.4
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: button.symbol
            color: Theme.primaryText
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            // The button itself carries the name.
            Accessible.ignored: true
            text: button.text
            font: button.font
            color: Theme.primaryText
        }
    }
    background: Rectangle {
        implicitHeight: 30
        radius: 6
        color: button.down ? Theme.faded(Theme.secondary, 0.22)
             : button.hovered ? Theme.faded(Theme.secondary, 0.1) : "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
}
