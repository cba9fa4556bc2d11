import QtQuick
import Quillmar
import QtQuick.Controls

// "Screen cleaning": starts the mode that blacks out every screen and pauses input for two
// minutes, and says why when it cannot start.
Card {
    id: card
    required property PerformanceController controller
    fillHeight: true

    Column {
        width: parent.width
        spacing: 8
        Row {
            width: parent.width
            spacing: 8
            SymbolChip { symbol: "sparkles.rectangle.stack"; size: 26 }
            ShownText {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 26 - start.width - 16
                text: "Screen cleaning"
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            PushButton {
                id: start
                text: "Start"
                onClicked: card.controller.startScreenCleaning()
            }
        }
        ShownText {
            width: parent.width
            text: "Turns every display black and ignores the keyboard and trackpad for 2 minutes, so you can wipe them. Hold Esc for 3 seconds to stop early."
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.callout
            color: Theme.secondary
        }
        ShownText {
            visible: text.length > 0
            width: parent.width
            text: card.controller.cleaningMessage
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.caption
            color: Theme.review
        }
    }
}
