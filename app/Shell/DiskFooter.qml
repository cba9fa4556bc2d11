import QtQuick
import Quillmar

// The home volume at the foot of the sidebar: a bar of the used space, turning to the Careful
// colour when less than a tenth is free, and the free and total figures.
Column {
    id: footer
    property string freeText
    property string totalText
    property real usedFraction: 0
    property bool low: false
    spacing: 6
    padding: 12

    StackedBar {
        width: footer.width - 24
        barHeight: 6
        segments: [{ fraction: footer.usedFraction, color: footer.low ? Theme.careful : Theme.faded(Theme.accent, 0.8) }]
    }
    Item {
        width: footer.width - 24
        height: freeLabel.implicitHeight
        ShownText {
            id: freeLabel
            text: footer.freeText
            font.pixelSize: Theme.caption
            color: Theme.primaryText
        }
        ShownText {
            anchors.right: parent.right
            text: footer.totalText
            font.pixelSize: Theme.caption
            color: Theme.secondary
        }
    }
}
