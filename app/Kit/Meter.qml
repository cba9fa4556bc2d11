import QtQuick
import Quillmar

// A capsule bar filled to a fraction; an empty meter still shows a dot as wide as it is high.
// The fill springs to a new fraction, or jumps there where motion is reduced.
Item {
    id: meter
    property real fraction: 0
    property color fillColor: Theme.accent
    property real barHeight: 6
    implicitHeight: barHeight
    height: barHeight
    property real shown: Math.min(Math.max(fraction, 0), 1)
    Behavior on shown { enabled: !Theme.reduceMotion; SpringAnimation { spring: 3; damping: 1 } }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.faded(Theme.secondary, 0.15)
    }
    Rectangle {
        height: parent.height
        width: Math.max(meter.height, meter.width * meter.shown)
        radius: height / 2
        color: meter.fillColor
    }
}
