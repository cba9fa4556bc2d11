import QtQuick
import Quillmar

// One cloud provider: its name and symbol, what its downloads take and how many files there are;
// highlighted while the list is narrowed to it.
Rectangle {
    id: tile
    property string name
    property string symbol
    property string bytesText
    property string countText
    property bool active: false
    signal clicked()

    width: 190
    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: active ? Theme.faded(Theme.accent, 0.12) : Theme.faded(Theme.secondary, 0.06)
    border.width: active ? 1 : 0
    border.color: Theme.faded(Theme.accent, 0.6)
    Accessible.role: Accessible.Button
    Accessible.name: name + ", " + bytesText + ", " + countText
    Accessible.selected: active
    Accessible.onPressAction: tile.clicked()

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 6
        Row {
            spacing: 6
            SymbolIcon { symbol: tile.symbol; color: Theme.primaryText }
            Text {
                width: column.width - 24
                text: tile.name
                elide: Text.ElideRight
                font.weight: Font.Medium
                color: Theme.primaryText
            }
        }
        Text {
            text: tile.bytesText
            font.pixelSize: Theme.px(22)
            color: Theme.primaryText
        }
        Text {
            text: tile.countText
            font.pixelSize: Theme.caption
            color: Theme.secondary
        }
    }
    TapHandler { onTapped: tile.clicked() }
}
