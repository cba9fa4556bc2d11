import QtQuick
import Quillmar

// A start-up item's verdict in words on a capsule of its colour.
Rectangle {
    id: badge
    property string label
    property color tint: Theme.safe
    implicitWidth: text.implicitWidth + 12
    implicitHeight: text.implicitHeight + 4
    radius: height / 2
    color: Theme.faded(tint, 0.14)
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    Text {
        id: text
        anchors.centerIn: parent
        text: badge.label
        font.pixelSize: Theme.caption2
        font.weight: Font.DemiBold
        color: badge.tint
    }
}
