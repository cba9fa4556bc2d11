import QtQuick
import Quillmar

// One live figure of the Performance screen: symbol and title, the value, a two-line detail and
// a small visual (a sparkline, a meter, or nothing).
Card {
    id: tile
    property string title
    property string symbol
    property string value
    property string detail
    property color tint: Theme.accent
    property string visual: "none"
    property var history: []
    property real fraction: 0

    Accessible.role: Accessible.StaticText
    Accessible.name: tile.title + ": " + tile.value + ", " + tile.detail

    Column {
        width: parent.width
        spacing: 6
        Row {
            spacing: 8
            SymbolChip {
                symbol: tile.symbol
                tint: tile.tint
                size: 22
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: tile.title.toUpperCase()
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                color: Theme.secondary
            }
        }
        // One line at the full size, whatever size the value is fitted to: a longer figure
        // shrinks in place instead of changing the tile's height.
        Text {
            width: parent.width
            height: Math.ceil(valueMetrics.height)
            FontMetrics { id: valueMetrics; font.pixelSize: Theme.px(22); font.weight: Font.Medium }
            verticalAlignment: Text.AlignVCenter
            text: tile.value
            font.pixelSize: Theme.px(22)
            font.weight: Font.Medium
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 15
            elide: Text.ElideRight
            color: Theme.primaryText
        }
        // Two lines are always kept free, so every tile has the same height.
        Item {
            width: parent.width
            height: Math.ceil(2 * fontMetrics.lineSpacing)
            FontMetrics { id: fontMetrics; font.pixelSize: Theme.caption }
            Text {
                width: parent.width
                text: tile.detail
                font.pixelSize: Theme.caption
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.secondary
            }
        }
        Item {
            width: parent.width
            height: 26
            Sparkline {
                anchors.fill: parent
                visible: tile.visual === "sparkline"
                values: tile.history
                lineColor: tile.tint
            }
            Meter {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                visible: tile.visual === "meter"
                fraction: tile.fraction
                fillColor: tile.tint
            }
        }
    }
}
