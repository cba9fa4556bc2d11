import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The look-alike photos: each group as a strip of tiles; a click marks a photo for removal or
// unmarks it, a double click previews it. Groups are built as they scroll into view.
Item {
    id: pane
    required property ClutterController controller

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            ShownText {
                objectName: "similarHeader"
                text: pane.controller.similarHeader
                color: Theme.secondary
            }
            Item { Layout.fillWidth: true }
            IconButton {
                contentItem: SymbolIcon { symbol: "arrow.clockwise"; color: Theme.primaryText }
                Accessible.name: "Scan again"
                ToolTip.visible: hovered
                ToolTip.text: "Scan again"
                onClicked: pane.controller.scan()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.separator
        }
        ListView {
            id: groups
            objectName: "similarList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 18
            topMargin: 16
            bottomMargin: 16
            model: pane.controller.similarGroups
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            // Delegates reach the view by id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            delegate: Column {
                id: group
                required property var tiles
                width: groups.width
                spacing: 8
                ListView {
                    x: 16
                    width: parent.width - 32
                    height: 140
                    orientation: ListView.Horizontal
                    spacing: 10
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: group.tiles
                    delegate: SimilarTile {
                        id: tile
                        controller: pane.controller
                        onMenuAsked: (path, x, y) => {
                            tileMenu.path = path
                            tileMenu.openAt(tile, x, y)
                        }
                    }
                }
                Rectangle {
                    x: 16
                    width: parent.width - 32
                    height: 1
                    color: Theme.faded(Theme.separator, 0.6)
                }
            }
            // qmllint enable unqualified
        }
    }

    ContextMenu {
        id: tileMenu
        property string path
        MenuEntry { text: "Open"; onTriggered: pane.controller.quickLook(tileMenu.path) }
        MenuEntry { text: "Show in Files"; onTriggered: pane.controller.reveal(tileMenu.path) }
    }
}
