import QtQuick
import Quillmar
import QtQuick.Controls

// The small tier dots of a group line: `dots` holds {tier, help} per tier present.
Row {
    id: strip
    property var dots: []
    spacing: 3
    Repeater {
        model: strip.dots
        delegate: Rectangle {
            id: dot
            required property var modelData
            width: 6
            height: 6
            radius: 3
            color: Theme.tierColor(modelData.tier)
            HoverHandler { id: hover }
            ToolTip.visible: hover.hovered
            ToolTip.text: modelData.help
        }
    }
}
