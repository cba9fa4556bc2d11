import QtQuick
import Quillmar

// What a screen shows when a list is empty: a symbol in a ring, a title, a message and at most
// one action.
Item {
    id: empty
    property string symbol
    property string title
    property string message
    property string actionTitle
    property bool hasAction: false
    signal actionTriggered()

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 380)
        spacing: 12

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Theme.faded(Theme.accent, 0.1)
            border.width: 0.75
            border.color: Theme.faded(Theme.accent, 0.18)
            SymbolIcon {
                anchors.centerIn: parent
                symbol: empty.symbol
                font.pixelSize: Theme.px(34)
                color: Theme.accent
            }
        }
        ShownText {
            width: parent.width
            topPadding: 4
            horizontalAlignment: Text.AlignHCenter
            text: empty.title
            font.pixelSize: Theme.px(18)
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        ShownText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: empty.message
            color: Theme.secondary
        }
        ActionButton {
            visible: empty.hasAction && empty.actionTitle.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            text: empty.actionTitle
            prominent: true
            onClicked: empty.actionTriggered()
        }
    }
}
