import QtQuick
import Quillmar

// A capsule tab picker. `items` holds {value, title, countText} (countText as the model
// formatted it, empty for no badge); `selection` is the value of the chosen tab, and `selected`
// asks the owner to choose another. The marker slides to the chosen segment, or jumps there
// where motion is reduced.
Rectangle {
    id: tabs
    property var items: []
    property var selection
    property real segmentWidth: 110
    property bool compact: false
    property var hovered: undefined
    readonly property real segmentHeight: compact ? 22 : 26
    signal selected(var value)

    implicitWidth: row.implicitWidth + 6
    implicitHeight: segmentHeight + 6
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Theme.faded(Theme.secondary, 0.1)
    border.width: 0.5
    border.color: Theme.faded(Theme.secondary, 0.12)

    function indexOfSelection(): int {
        for (let i = 0; i < items.length; ++i)
            if (items[i].value === selection) return i
        return -1
    }

    Rectangle {
        id: marker
        readonly property int index: tabs.indexOfSelection()
        visible: index >= 0
        x: 3 + index * (tabs.segmentWidth + 2) + 1
        y: 3
        width: tabs.segmentWidth - 2
        height: tabs.segmentHeight
        radius: height / 2
        color: Theme.faded(Theme.accent, 0.2)
        border.width: 0.75
        border.color: Theme.faded(Theme.accent, 0.45)
        Behavior on x { enabled: !Theme.reduceMotion; SpringAnimation { spring: 5; damping: 0.85 } }
    }

    Row {
        id: row
        x: 3
        y: 3
        spacing: 2
        Repeater {
            model: tabs.items
            // Delegates reach the control by its id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            delegate: Item {
                id: segment
                required property var modelData
                readonly property bool chosen: modelData.value === tabs.selection
                readonly property bool hasBadge: modelData.countText !== undefined && modelData.countText.length > 0
                width: tabs.segmentWidth
                height: tabs.segmentHeight
                activeFocusOnTab: true
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.title
                Accessible.description: hasBadge ? modelData.countText : ""
                Accessible.selectable: true
                Accessible.selected: chosen
                Accessible.focusable: true
                Accessible.onPressAction: tabs.selected(segment.modelData.value)
                Keys.onSpacePressed: tabs.selected(segment.modelData.value)
                Keys.onReturnPressed: tabs.selected(segment.modelData.value)

                Rectangle {
                    visible: segment.activeFocus
                    anchors.fill: parent
                    radius: height / 2
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.accent
                }

                Row {
                    anchors.centerIn: parent
                    spacing: 5
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.title
                        elide: Text.ElideRight
                        font.pixelSize: tabs.compact ? Theme.callout : Theme.body
                        font.weight: segment.chosen ? Font.DemiBold : Font.Normal
                        color: segment.chosen || tabs.hovered === segment.modelData.value ? Theme.primaryText : Theme.secondary
                    }
                    Rectangle {
                        visible: segment.hasBadge
                        anchors.verticalCenter: parent.verticalCenter
                        width: badge.implicitWidth + 10
                        height: badge.implicitHeight + 2
                        radius: height / 2
                        color: segment.chosen ? Theme.faded(Theme.accent, 0.3) : Theme.faded(Theme.secondary, 0.18)
                        Text {
                            id: badge
                            anchors.centerIn: parent
                            text: segment.hasBadge ? segment.modelData.countText : ""
                            font.pixelSize: Theme.caption2
                            font.weight: Font.DemiBold
                            color: Theme.primaryText
                        }
                    }
                }
                HoverHandler {
                    // A late leave of this segment must not undo the neighbour's enter.
                    onHoveredChanged: {
                        if (hovered) tabs.hovered = segment.modelData.value
                        else if (tabs.hovered === segment.modelData.value) tabs.hovered = undefined
                    }
                }
                TapHandler { onTapped: tabs.selected(segment.modelData.value) }
            }
            // qmllint enable unqualified
        }
    }
}
