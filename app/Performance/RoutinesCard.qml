import QtQuick
import Quillmar
import QtQuick.Controls

// "Weekly scan": the switch of the background scan, its promise, and why it is unavailable or
// what the last background scan found.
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
            SymbolChip { symbol: "calendar.badge.clock"; size: 26 }
            ShownText {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 26 - weekly.width - 16
                text: "Weekly scan"
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            ToggleSwitch {
                id: weekly
                anchors.verticalCenter: parent.verticalCenter
                checked: card.controller.weeklyOn
                enabled: card.controller.weeklyEnabled
                Accessible.name: "Weekly scan"
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(() => card.controller.weeklyOn)
                    card.controller.setWeekly(wanted)
                }
            }
        }
        ShownText {
            width: parent.width
            text: "Scans every Sunday at 11:00 in the background and saves what it finds. It never deletes anything."
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.callout
            color: Theme.secondary
        }
        ShownText {
            visible: text.length > 0
            width: parent.width
            text: card.controller.weeklyStatus
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.caption
            color: card.controller.weeklyStatusIsWarning ? Theme.review : Theme.primaryText
        }
    }
}
