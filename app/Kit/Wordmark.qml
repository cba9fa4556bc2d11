import QtQuick
import Quillmar

// The mark on its tile beside the product name; read as the one word "Quillmar".
Row {
    id: wordmark
    property real size: 26
    property bool working: false
    spacing: 0.38 * size
    Accessible.role: Accessible.StaticText
    Accessible.name: "Quillmar"

    QuillmarMark {
        anchors.verticalCenter: parent.verticalCenter
        size: wordmark.size
        working: wordmark.working
        tile: true
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "Quillmar"
        font.pixelSize: 0.62 * wordmark.size
        font.weight: Font.DemiBold
        font.letterSpacing: -0.2
        color: Theme.primaryText
        Accessible.ignored: true
    }
}
