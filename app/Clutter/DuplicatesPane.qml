import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The sets of identical files: a header with the total that could be freed and the extra folder,
// then each set with its tick, its "frees" figure and one line per copy with the radio button of
// the copy to keep.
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
                objectName: "duplicatesHeader"
                text: pane.controller.duplicatesHeader
                color: Theme.secondary
            }
            Item { Layout.fillWidth: true }
            ExtraFolderPicker { controller: pane.controller }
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
            id: sets
            objectName: "duplicateList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: pane.controller.duplicateRows
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            // Delegates reach the view by id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            delegate: DuplicateLine {
                id: line
                width: sets.width
                controller: pane.controller
                onMenuAsked: (hash, path, x, y) => {
                    copyMenu.hash = hash
                    copyMenu.path = path
                    copyMenu.openAt(line, x, y)
                }
            }
            // qmllint enable unqualified
        }
    }

    ContextMenu {
        id: copyMenu
        property string hash
        property string path
        MenuEntry { text: "Open"; onTriggered: pane.controller.quickLook(copyMenu.path) }
        MenuEntry { text: "Show in Files"; onTriggered: pane.controller.reveal(copyMenu.path) }
        MenuEntry { text: "Keep this copy"; onTriggered: pane.controller.keepCopy(copyMenu.hash, copyMenu.path) }
    }
}
