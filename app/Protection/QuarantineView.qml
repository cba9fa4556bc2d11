import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Quarantine tab: what the store holds, each entry restorable at once or deleted for good
// after a confirmation.
Item {
    id: tab
    required property QuarantineController protection
    readonly property var facts: protection.quarantine

    EmptyState {
        anchors.fill: parent
        visible: tab.facts.rows.length === 0
        symbol: "lock.square"
        title: "Quarantine is empty"
        message: "Files you quarantine and startup items you switch off are kept here, locked so they can't run, until you restore or delete them."
    }

    ListView {
        id: list
        objectName: "quarantineList"
        anchors.fill: parent
        anchors.margins: 12
        visible: tab.facts.rows.length > 0
        clip: true
        spacing: 2
        model: tab.facts.rows
        activeFocusOnTab: true
        ScrollBar.vertical: ScrollBar {}
        // Delegates reach the view's ids, which qmllint cannot follow into them.
        // qmllint disable unqualified
        delegate: Rectangle {
            id: row
            required property var modelData
            width: list.width
            height: 58
            radius: 8
            color: Theme.card
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name + ", " + modelData.size

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 12
                SymbolIcon { symbol: "lock.fill"; color: Theme.secondary }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    ShownText { Layout.fillWidth: true; text: row.modelData.name; font.weight: Font.Medium; elide: Text.ElideRight; color: Theme.primaryText }
                    ShownText { Layout.fillWidth: true; text: row.modelData.from; font.pixelSize: Theme.caption; elide: Text.ElideMiddle; color: Theme.secondary }
                    ShownText { Layout.fillWidth: true; text: row.modelData.reason; font.pixelSize: Theme.caption; elide: Text.ElideRight; color: Theme.secondary }
                }
                SizeText { bytesText: row.modelData.size; color: Theme.secondary }
                PushButton {
                    objectName: "restoreButton"
                    text: "Restore"
                    onClicked: tab.protection.restoreEntry(row.modelData.id)
                }
                PushButton {
                    objectName: "deleteButton"
                    text: "Delete…"
                    // Lettered in the warning colour as every destructive button is.
                    destructive: true
                    onClicked: tab.protection.askDelete(row.modelData.id)
                }
            }
        }
    }
}
