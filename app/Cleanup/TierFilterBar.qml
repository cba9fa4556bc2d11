import QtQuick
import Quillmar

// The tier chips above the item list: "All" and one chip per tier that has items, each with
// its count. `chips` holds {tier, label, countText, selected} as the controller made them.
Item {
    id: bar
    property var chips: []
    signal chosen(int tier)
    implicitHeight: row.implicitHeight + 16

    Row {
        id: row
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        // Delegates reach the view by id, a scope qmllint of Qt 6.4 cannot follow.
        // qmllint disable unqualified
        Repeater {
            model: bar.chips
            delegate: Rectangle {
                id: chip
                required property var modelData
                readonly property color tint: modelData.tier < 0 ? Theme.accent : Theme.tierColor(modelData.tier)
                objectName: "chip-" + modelData.label
                width: label.implicitWidth + 20
                height: label.implicitHeight + 8
                radius: height / 2
                color: modelData.selected ? Theme.faded(tint, 0.16) : Theme.faded(Theme.secondary, 0.08)
                border.width: 1
                border.color: modelData.selected ? Theme.faded(tint, 0.45) : "transparent"
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.description: modelData.countText
                Accessible.selected: modelData.selected
                Accessible.focusable: true
                Accessible.onPressAction: bar.chosen(chip.modelData.tier)
                Keys.onSpacePressed: bar.chosen(chip.modelData.tier)
                Keys.onReturnPressed: bar.chosen(chip.modelData.tier)

                Row {
                    id: label
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle {
                        visible: chip.modelData.tier >= 0
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        radius: 3.5
                        color: chip.tint
                    }
                    Text {
                        text: chip.modelData.label
                        font.pixelSize: Theme.callout
                        font.weight: chip.modelData.selected ? Font.DemiBold : Font.Normal
                        color: Theme.primaryText
                    }
                    Text {
                        text: chip.modelData.countText
                        font.pixelSize: Theme.callout
                        color: Theme.secondary
                    }
                }
                Rectangle {
                    visible: chip.activeFocus
                    anchors.fill: parent
                    radius: height / 2
                    color: "transparent"
                    border.width: 2
                    border.color: chip.tint
                }
                TapHandler { onTapped: bar.chosen(chip.modelData.tier) }
            }
        }
        // qmllint enable unqualified
    }
}
