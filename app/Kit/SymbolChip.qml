import QtQuick
import Quillmar

// A symbol in a tinted rounded square: the icon of cards and rows.
Rectangle {
    id: chip
    property string symbol
    property color tint: Theme.accent
    property real size: 26
    width: size
    height: size
    radius: 0.28 * size
    color: Theme.faded(tint, 0.14)

    SymbolIcon {
        anchors.centerIn: parent
        symbol: chip.symbol
        color: chip.tint
        font.pixelSize: 0.58 * chip.size
    }
}
