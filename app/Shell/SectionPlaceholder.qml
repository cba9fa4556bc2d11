import QtQuick
import Quillmar

// A section whose screen is not built yet: its title and symbol.
Item {
    id: placeholder
    property string title
    property string symbol

    Column {
        anchors.centerIn: parent
        spacing: 14
        SymbolChip {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: placeholder.symbol
            size: 64
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.title
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
    }
}
