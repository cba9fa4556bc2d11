import QtQuick
import Quillmar

// A section whose screen is not built yet: its title and symbol, and why its feature cannot run.
Item {
    id: placeholder
    property string title
    property string symbol
    property string note

    Column {
        anchors.centerIn: parent
        spacing: 14
        SymbolChip {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: placeholder.symbol
            size: 64
        }
        ShownText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.title
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        ShownText {
            objectName: "placeholderNote"
            visible: placeholder.note.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, placeholder.width - 64)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: placeholder.note
            color: Theme.secondary
        }
    }
}
