import QtQuick
import Quillmar

// One look-alike photo: its thumbnail with the mark in the corner (dimmed while marked for
// removal), its name and "size · megapixels".
Column {
    id: tile
    required property var modelData
    required property ClutterController controller
    readonly property string path: modelData.path
    readonly property bool marked: modelData.marked
    signal menuAsked(string path, real x, real y)
    width: 128
    spacing: 4
    Accessible.role: Accessible.CheckBox
    Accessible.name: (marked ? "Remove " : "Keep ") + modelData.name + ", " + modelData.caption
    Accessible.checkable: true
    Accessible.checked: marked
    Accessible.onPressAction: tile.controller.toggleMark(tile.path)

    Item {
        width: 128
        height: 96
        opacity: tile.marked ? 0.65 : 1
        Thumbnail {
            anchors.fill: parent
            path: tile.path
        }
        Rectangle {
            x: 5
            y: 5
            width: 24
            height: 24
            radius: 12
            color: "white"
            SymbolIcon {
                anchors.centerIn: parent
                symbol: tile.marked ? "xmark.circle.fill" : "checkmark.circle.fill"
                font.pixelSize: Theme.px(24)
                color: tile.marked ? Theme.careful : Theme.safe
            }
        }
        TapHandler {
            onSingleTapped: tile.controller.toggleMark(tile.path)
            onDoubleTapped: tile.controller.quickLook(tile.path)
        }
    }
    Text {
        width: 128
        text: tile.modelData.name
        elide: Text.ElideRight
        font.pixelSize: Theme.caption
        color: Theme.primaryText
    }
    Text {
        width: 128
        text: tile.modelData.caption
        elide: Text.ElideRight
        font.pixelSize: Theme.caption2
        color: Theme.secondary
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: point => tile.menuAsked(tile.path, point.position.x, point.position.y)
    }
}
