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
        // By count, not by list: a live figure brings a new list with every sample, and the
        // segments take its shares in place instead of being built anew.
        Repeater {
            model: bar.segments.length
            // Delegates reach the bar by its id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            delegate: Rectangle {
                id: segment
                required property int index
                // Nothing drawn for the moment a shorter list has come and the segments are not
                // rebuilt yet.
                readonly property var modelData: bar.segments[index] ?? ({ fraction: 0, color: "transparent" })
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
