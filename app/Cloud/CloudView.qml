import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Cloud screen: downloaded copies of cloud files kept on this machine, one tile per provider
// with "All" first, the large files largest first, and a bar that hands the ticked ones to the
// review sheet, which removes only the local copy. Every text comes from the controller.
Item {
    id: view

    CloudController { id: cloud }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScreenHeader {
            Layout.fillWidth: true
            title: "Cloud"
            ToolbarButton {
                objectName: "scanButton"
                text: "Scan"
                symbol: "arrow.clockwise"
                enabled: cloud.scanEnabled
                onClicked: cloud.scan()
            }
        }

        ProgressPane {
            visible: cloud.screenState === "scanning"
            Layout.fillWidth: true
            Layout.fillHeight: true
            title: "Checking which cloud files are stored on this computer\u2026"
            counts: cloud.progressCounts
            path: cloud.progressPath
            onCancelled: cloud.cancel()
        }
        EmptyState {
            objectName: "introState"
            visible: cloud.screenState === "intro"
            Layout.fillWidth: true
            Layout.fillHeight: true
            symbol: "icloud"
            title: "Cloud files kept on this computer"
            message: "iCloud Drive, Google Drive, OneDrive, Dropbox and Box keep downloaded copies of files. Removing a download keeps the file in the cloud; it downloads again when you open it."
            actionTitle: "Scan"
            hasAction: true
            onActionTriggered: cloud.scan()
        }

        ScrollView {
            visible: cloud.screenState === "results"
            Layout.fillWidth: true
            Layout.preferredHeight: tilesRow.implicitHeight + 32
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            Row {
                id: tilesRow
                x: 16
                y: 16
                spacing: 12
                Repeater {
                    model: cloud.tiles
                    // Delegates reach the view by id, a scope qmllint of Qt 6.4 cannot follow.
                    // qmllint disable unqualified
                    delegate: ProviderTile {
                        required property var modelData
                        name: modelData.name
                        symbol: modelData.symbol
                        bytesText: modelData.bytes
                        countText: modelData.count
                        active: modelData.active
                        onClicked: cloud.focusOn(modelData.root)
                    }
                    // qmllint enable unqualified
                }
            }
        }
        Rectangle {
            visible: cloud.screenState === "results"
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.separator
        }
        EmptyState {
            objectName: "nothingState"
            visible: cloud.screenState === "results" && cloud.listEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            symbol: "checkmark.icloud"
            title: "Nothing large is downloaded"
            message: "No locally stored cloud files of 10 MB or more here. Files that already live only in the cloud take no space on this computer."
        }
        ListView {
            id: list
            objectName: "cloudList"
            visible: cloud.screenState === "results" && !cloud.listEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: cloud.rows
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            // Delegates reach the view by id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            delegate: CloudFileRow {
                id: fileRow
                width: list.width
                controller: cloud
                onMenuAsked: (path, x, y) => {
                    fileMenu.path = path
                    fileMenu.openAt(fileRow, x, y)
                }
            }
            // qmllint enable unqualified
        }
        ShownText {
            objectName: "evictionNote"
            visible: cloud.screenState === "results" && text.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 6
            text: cloud.evictionNote
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: Theme.careful
        }
        ShownText {
            visible: cloud.screenState === "results"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            text: "Cleaning inside Gmail or a cloud account's online storage isn't part of this build; this view handles copies on this computer."
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.caption
            color: Theme.secondary
        }
        TrashBar {
            visible: cloud.screenState === "results"
            Layout.fillWidth: true
            countText: cloud.selectedCount
            freesText: cloud.selectedFrees
            canReview: cloud.hasItems
            buttonTitle: cloud.reviewTitle
            buttonWidth: 150
            onReview: cloud.review()
            PushButton {
                objectName: "selectAllButton"
                text: "Select all"
                flat: true
                enabled: !cloud.listEmpty
                onClicked: cloud.selectAll()
            }
            PushButton {
                objectName: "clearButton"
                text: "Clear"
                flat: true
                enabled: cloud.hasItems
                onClicked: cloud.clear()
            }
        }
    }

    ContextMenu {
        id: fileMenu
        property string path
        MenuEntry { text: "Open"; onTriggered: cloud.quickLook(fileMenu.path) }
        MenuEntry { text: "Show in Files"; onTriggered: cloud.reveal(fileMenu.path) }
    }
}
