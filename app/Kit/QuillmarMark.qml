import QtQuick
import Quillmar
import QtQuick.Shapes

// The logo mark: two bars, a dashed box and a chevron on a grid of 824 units; it bobs and its
// dashes march while `working`, unless motion is reduced.
Item {
    id: mark
    property real size: 64
    property bool working: false
    property bool tile: false
    readonly property real u: size / 824
    readonly property color ink: tile ? "white" : Theme.accent
    readonly property bool animating: working && !Theme.reduceMotion
    property real lift
    property real march
    readonly property real chevronTop: (134 - 26 * lift) * u

    width: size
    height: size
    Accessible.ignored: true

    function roundedRect(x: real, y: real, w: real, h: real, r: real): string {
        return "M " + (x + r) + " " + y + " H " + (x + w - r) + " A " + r + " " + r + " 0 0 1 " + (x + w) + " " + (y + r)
            + " V " + (y + h - r) + " A " + r + " " + r + " 0 0 1 " + (x + w - r) + " " + (y + h)
            + " H " + (x + r) + " A " + r + " " + r + " 0 0 1 " + x + " " + (y + h - r)
            + " V " + (y + r) + " A " + r + " " + r + " 0 0 1 " + (x + r) + " " + y + " Z"
    }

    // The tile's shadow, offset down; without a blur it is drawn fainter.
    Rectangle {
        visible: mark.tile
        y: 0.03 * mark.size
        width: mark.size
        height: mark.size
        radius: 185 * mark.u
        color: Theme.faded(Theme.markBottom, 0.2)
    }
    Rectangle {
        visible: mark.tile
        width: mark.size
        height: mark.size
        radius: 185 * mark.u
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.markTop }
            GradientStop { position: 0.5; color: Theme.accent }
            GradientStop { position: 1; color: Theme.markBottom }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.18) }
                GradientStop { position: 0.5; color: "transparent" }
            }
        }
    }
    Rectangle {
        x: 162 * mark.u
        y: 582 * mark.u
        width: 500 * mark.u
        height: 92 * mark.u
        radius: 46 * mark.u
        color: mark.ink
    }
    Rectangle {
        x: 162 * mark.u
        y: 456 * mark.u
        width: 500 * mark.u
        height: 92 * mark.u
        radius: 46 * mark.u
        color: Theme.faded(mark.ink, 0.82)
    }
    Shape {
        anchors.fill: parent
        ShapePath {
            readonly property real lineWidth: Math.max(1, 12 * mark.u)
            strokeColor: Theme.faded(mark.ink, 0.55)
            strokeWidth: lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            strokeStyle: ShapePath.DashLine
            // Dash lengths count in line widths here.
            dashPattern: [26 * mark.u / lineWidth, 22 * mark.u / lineWidth]
            dashOffset: 48 * mark.u * mark.march / lineWidth
            PathSvg { path: mark.roundedRect(168 * mark.u, 336 * mark.u, 488 * mark.u, 80 * mark.u, 40 * mark.u) }
        }
        ShapePath {
            strokeColor: mark.ink
            strokeWidth: Math.max(1.5, 46 * mark.u)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            startX: 300 * mark.u
            startY: mark.chevronTop + 90 * mark.u
            PathLine { x: 412 * mark.u; y: mark.chevronTop }
            PathLine { x: 524 * mark.u; y: mark.chevronTop + 90 * mark.u }
        }
    }

    SequentialAnimation on lift {
        running: mark.animating
        loops: Animation.Infinite
        NumberAnimation { to: 1; duration: 900; easing.type: Easing.InOutQuad }
        NumberAnimation { to: 0; duration: 900; easing.type: Easing.InOutQuad }
    }
    NumberAnimation on march {
        running: mark.animating
        from: 0
        to: 1
        duration: 1100
        loops: Animation.Infinite
    }
    // Back to rest with a critically damped settle instead of a jump.
    ParallelAnimation {
        id: settle
        NumberAnimation { target: mark; property: "lift"; to: 0; duration: 300; easing.type: Easing.OutCubic }
        NumberAnimation { target: mark; property: "march"; to: 0; duration: 300; easing.type: Easing.OutCubic }
    }
    onAnimatingChanged: if (!animating) settle.start()
}
