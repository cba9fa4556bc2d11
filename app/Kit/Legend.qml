import QtQuick
import Quillmar

// A legend entry: a coloured dot, a label and a value the caller formatted.
Row {
    id: legend
    property color dotColor: Theme.accent
    property string label
    property string value
    spacing: 6

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 8
        height: 8
        radius: 4
        color: legend.dotColor
    }
    ShownText {
        text: legend.label
        color: Theme.secondary
        font.pixelSize: Theme.callout
    }
    ShownText {
        text: legend.value
        color: Theme.primaryText
        font.pixelSize: Theme.callout
    }
}
