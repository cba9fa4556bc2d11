import QtQuick
import Quillmar

// A capsule bar filled to a fraction; an empty meter still shows a dot as wide as it is high.
Item {
    id: meter
    property real fraction: 0
    property color fillColor: Theme.accent
    property real barHeight: 6
    implicitHeight: barHeight
    height: barHeight
    readonly property real wanted: Math.min(Math.max(fraction, 0), 1)
    // What is drawn. It springs towards `wanted` only for a change of half a point or more: a live
    // figure that hardly moves (free disk space between two samples) is taken at once, as a
    // spring started for it would redraw the window for a second without showing anything.
    property real shown: 0
    onWantedChanged: {
        if (Theme.reduceMotion || !meter.visible || Math.abs(meter.wanted - meter.shown) * meter.width < 0.5) {
            spring.stop()
            meter.shown = meter.wanted
            return
        }
        spring.to = meter.wanted
        spring.restart()
    }
    Component.onCompleted: meter.shown = meter.wanted
    SpringAnimation {
        id: spring
        target: meter
        property: "shown"
        spring: 3
        damping: 1
    }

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
