import QtQuick
import Quillmar

// A bar that splits a total into coloured segments left to right. Each segment gives its share
// of the total ("fraction") and its "color"; a share narrower than a point is left out.
Rectangle {
    id: bar
    property var segments: []
    property real barHeight: 6
    implicitHeight: barHeight
    height: barHeight
    radius: barHeight / 3
    color: Theme.free
    clip: true

    Row {
        spacing: 1.5
        height: parent.height
        Repeater {
            model: bar.segments
            // Delegates reach the bar by its id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            delegate: Rectangle {
                id: segment
                required property var modelData
                readonly property real share: segment.modelData.fraction * bar.width
                visible: share >= 1
                width: share
                height: bar.height
                color: segment.modelData.color
            }
            // qmllint enable unqualified
        }
    }
}
