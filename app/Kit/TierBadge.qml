import QtQuick
import Quillmar

// The badge of a safety tier (0 Safe, 1 Review, 2 Careful) in the tier's colour.
Rectangle {
    id: badge
    property int tier: 0
    readonly property color tint: Theme.tierColor(tier)
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Theme.faded(tint, 0.14)

    ShownText {
        id: label
        anchors.centerIn: parent
        text: badge.tier === 0 ? "Safe" : badge.tier === 1 ? "Review" : "Careful"
        font.pixelSize: Theme.caption
        font.weight: Font.DemiBold
        color: badge.tint
    }
}
