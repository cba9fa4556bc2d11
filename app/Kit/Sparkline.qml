import QtQuick
import Quillmar
import QtQuick.Shapes

// A small line chart of recent values (fractions, oldest first) with a tinted area under it.
Item {
    id: sparkline
    property var values: []
    property color lineColor: Theme.accent
    readonly property var points: {
        const n = values.length
        let result = []
        for (let i = 0; i < n; ++i) {
            const c = Math.min(Math.max(values[i], 0), 1)
            result.push(Qt.point(n === 1 ? 0 : i * width / (n - 1), (1 - c) * height))
        }
        return result
    }
    readonly property bool drawn: points.length >= 2

    Shape {
        anchors.fill: parent
        visible: sparkline.drawn
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: 0; y2: sparkline.height
                GradientStop { position: 0; color: Theme.faded(sparkline.lineColor, 0.28) }
                GradientStop { position: 1; color: Theme.faded(sparkline.lineColor, 0.02) }
            }
            startX: sparkline.drawn ? sparkline.points[0].x : 0
            startY: sparkline.height
            PathPolyline { path: sparkline.points }
            PathLine { x: sparkline.drawn ? sparkline.points[sparkline.points.length - 1].x : 0; y: sparkline.height }
        }
        ShapePath {
            strokeColor: sparkline.lineColor
            strokeWidth: 1.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathPolyline { path: sparkline.points }
        }
    }
}
