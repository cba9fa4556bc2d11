import QtQuick
import Quillmar
import QtQuick.Shapes

// A ring filled to a fraction, springing to a new one; without one (fraction below 0) a short
// arc turns once a second. Where motion is reduced the ring jumps and the arc stands still.
Item {
    id: ring
    property real fraction: -1
    property real size: 14
    property real lineWidth: 2.2
    readonly property bool determinate: fraction >= 0
    property real shownFraction: Math.max(fraction, 0.04)
    readonly property real radius: (size - lineWidth) / 2
    width: size
    height: size

    Behavior on shownFraction { enabled: !Theme.reduceMotion; SpringAnimation { spring: 4; damping: 1 } }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: Theme.faded(Theme.accent, 0.22)
            strokeWidth: ring.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            PathAngleArc {
                centerX: ring.size / 2
                centerY: ring.size / 2
                radiusX: ring.radius
                radiusY: ring.radius
                startAngle: 0
                sweepAngle: 360
            }
        }
    }
    Shape {
        id: arc
        anchors.fill: parent
        ShapePath {
            strokeColor: Theme.accent
            strokeWidth: ring.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.size / 2
                centerY: ring.size / 2
                radiusX: ring.radius
                radiusY: ring.radius
                startAngle: -90
                sweepAngle: 360 * (ring.determinate ? ring.shownFraction : 0.28)
            }
        }
        RotationAnimator on rotation {
            running: !ring.determinate && !Theme.reduceMotion && ring.visible
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
