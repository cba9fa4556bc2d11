import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Scan results tab: each detection with reveal, copy path, "Not a threat — hide" and
// "Quarantine…"; with none, whether a scan ran and a quick scan to start.
Item {
    id: tab
    required property ScanResultsController protection
    readonly property var facts: protection.results

    EmptyState {
        anchors.fill: parent
        visible: tab.facts.rows.length === 0
        symbol: "checkmark.shield"
        title: tab.facts.emptyTitle
        message: tab.facts.emptyMessage
        actionTitle: "Quick scan"
        hasAction: tab.facts.offerScan
        onActionTriggered: tab.protection.quickScan()
    }

    ListView {
        id: list
        objectName: "resultsList"
        anchors.fill: parent
        anchors.margins: 12
        visible: tab.facts.rows.length > 0
        clip: true
        spacing: 2
        model: tab.facts.rows
        activeFocusOnTab: true
        keyNavigationEnabled: true
        ScrollBar.vertical: ScrollBar {}
        // Delegates reach the view's ids, which qmllint cannot follow into them.
        // qmllint disable unqualified
        footer: ShownText {
            width: list.width
            topPadding: 10
            leftPadding: 12
            rightPadding: 12
            wrapMode: Text.WordWrap
            text: "Signatures can occasionally match harmless files, such as security tools or rule files. Quarantine keeps a copy you can restore."
            font.pixelSize: Theme.caption
            color: Theme.secondary
        }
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
                SymbolIcon { symbol: "exclamationmark.triangle.fill"; color: Theme.careful }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    ShownText { Layout.fillWidth: true; text: row.modelData.name; font.weight: Font.Medium; elide: Text.ElideRight; color: Theme.primaryText }
                    ShownText { Layout.fillWidth: true; text: row.modelData.path; font.pixelSize: Theme.caption; elide: Text.ElideMiddle; color: Theme.secondary }
                    ShownText { Layout.fillWidth: true; text: row.modelData.rule; font.pixelSize: Theme.caption; elide: Text.ElideRight; color: Theme.careful }
                }
                SizeText { bytesText: row.modelData.size; color: Theme.secondary }
                PushButton {
                    text: "Reveal"
                    flat: true
                    onClicked: tab.protection.revealDetection(row.modelData.id)
                }
                PushButton {
                    objectName: "quarantineButton"
                    text: "Quarantine…"
                    onClicked: tab.protection.askQuarantine(row.modelData.id)
                }
                PushButton {
                    text: "More"
                    flat: true
                    Accessible.name: "More actions"
                    onClicked: menu.popup()
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: menu.popup()
            }
            Menu {
                id: menu
                MenuEntry { text: "Show in Files"; onTriggered: tab.protection.revealDetection(row.modelData.id) }
                MenuEntry { text: "Copy path"; onTriggered: tab.protection.copyDetectionPath(row.modelData.id) }
                MenuEntry { text: "Not a threat — hide"; onTriggered: tab.protection.dismissDetection(row.modelData.id) }
            }
        }
    }
}
