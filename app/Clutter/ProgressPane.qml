import QtQuick
import Quillmar
import QtQuick.Controls

// The full-pane wait of a running clutter or cloud scan: a spinner, the title, the counts line,
// the path read last and Cancel. The owner's controller refreshes the texts four times a second.
Item {
    id: pane
    property string title
    property string counts
    property string path
    signal cancelled()

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 460)
        spacing: 14
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: pane.visible
            Accessible.name: pane.title
        }
        ShownText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: pane.title
            font.pixelSize: Theme.px(18)
            font.weight: Font.Medium
            color: Theme.primaryText
        }
        ShownText {
            objectName: "progressCounts"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: pane.counts
            color: Theme.secondary
        }
        ShownText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: pane.path
            elide: Text.ElideMiddle
            font.pixelSize: Theme.caption
            color: Theme.faded(Theme.secondary, 0.7)
        }
        Item { width: 1; height: 4 }
        PushButton {
            objectName: "cancelButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Cancel"
            onClicked: pane.cancelled()
        }
    }
}
