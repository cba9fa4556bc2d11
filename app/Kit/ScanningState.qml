import QtQuick
import Quillmar

// What a screen shows while its scan runs: the working mark, a title and the files read so far
// (text formatted by the model).
Item {
    id: scanning
    property string title
    property string filesText

    Column {
        anchors.centerIn: parent
        spacing: 14
        QuillmarMark {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 64
            working: true
            tile: true
        }
        ShownText {
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 4
            text: scanning.title
            font.pixelSize: Theme.px(18)
            font.weight: Font.Medium
            color: Theme.primaryText
        }
        ShownText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: scanning.filesText
            color: Theme.secondary
        }
    }
}
