import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Leftovers tab: files of apps that are gone, one collapsible group per app name, biggest
// first, with a three-state box per group and the selection bar below.
Item {
    id: tab

    OrphansController {
        id: orphans
    }

    ScanningState {
        anchors.fill: parent
        visible: orphans.state === "waiting"
        title: "Looking for files from deleted apps\u2026"
        filesText: "0 files read"
    }
    EmptyState {
        anchors.fill: parent
        visible: orphans.state === "empty"
        symbol: "checkmark.circle"
        title: "No leftovers found"
        message: "Nothing in your Library belongs to an app that is no longer installed."
    }

    ColumnLayout {
        anchors.fill: parent
        visible: orphans.state === "list"
        spacing: 0

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            Column {
                width: scroll.availableWidth - 32
                x: 16
                topPadding: 12
                bottomPadding: 12
                spacing: 4

                Text {
                    width: parent.width
                    bottomPadding: 6
                    text: "Files left by apps that are no longer installed. They go to the Trash, so you can put anything back."
                    wrapMode: Text.Wrap
                    color: Theme.secondary
                }
                // Delegates reach the controller by its id, a scope qmllint of Qt 6.4 cannot follow.
                // qmllint disable unqualified
                Repeater {
                    model: orphans.groups
                    delegate: Column {
                        id: group
                        required property var modelData
                        width: parent.width
                        spacing: 2

                        RowLayout {
                            width: parent.width
                            height: 30
                            spacing: 8
                            Accessible.role: Accessible.TreeItem
                            Accessible.name: group.modelData.accessibleName
                            Accessible.onPressAction: orphans.toggleOpen(group.modelData.name)
                            SymbolIcon {
                                symbol: "chevron.right"
                                rotation: group.modelData.open ? 90 : 0
                                color: Theme.secondary
                                font.pixelSize: Theme.headline
                            }
                            TickBox {
                                tickState: group.modelData.boxState
                                Accessible.name: "Select " + group.modelData.name
                                Accessible.checked: tickState === "on"
                                Accessible.onPressAction: orphans.clickGroup(group.modelData.name)
                                onToggled: orphans.clickGroup(group.modelData.name)
                            }
                            Text {
                                text: group.modelData.name
                                font.weight: Font.Medium
                                color: Theme.primaryText
                            }
                            Text {
                                Layout.fillWidth: true
                                text: group.modelData.bundleID
                                elide: Text.ElideRight
                                font.pixelSize: Theme.caption
                                color: Theme.secondary
                            }
                            SizeText {
                                Layout.preferredWidth: 80
                                horizontalAlignment: Text.AlignRight
                                bytesText: group.modelData.sizeText
                            }
                            TapHandler { onTapped: orphans.toggleOpen(group.modelData.name) }
                        }
                        Repeater {
                            model: group.modelData.open ? group.modelData.files : []
                            delegate: RowLayout {
                                id: file
                                required property var modelData
                                width: group.width - 24
                                x: 24
                                height: 36
                                spacing: 8
                                Accessible.role: Accessible.ListItem
                                Accessible.name: modelData.accessibleName
                                TickBox {
                                    tickState: file.modelData.picked ? "on" : "off"
                                    Accessible.name: "Select " + file.modelData.title
                                    Accessible.checked: file.modelData.picked
                                    Accessible.onPressAction: orphans.toggle(file.modelData.path)
                                    onToggled: orphans.toggle(file.modelData.path)
                                }
                                Column {
                                    Layout.fillWidth: true
                                    spacing: 1
                                    Text {
                                        width: parent.width
                                        text: file.modelData.title
                                        elide: Text.ElideRight
                                        color: Theme.primaryText
                                    }
                                    Text {
                                        width: parent.width
                                        text: file.modelData.prettyPath
                                        elide: Text.ElideMiddle
                                        font.pixelSize: Theme.caption
                                        color: Theme.secondary
                                    }
                                }
                                Text {
                                    text: file.modelData.agoText
                                    font.pixelSize: Theme.caption
                                    color: Theme.secondary
                                }
                                SizeText {
                                    Layout.preferredWidth: 80
                                    horizontalAlignment: Text.AlignRight
                                    bytesText: file.modelData.sizeText
                                }
                                TapHandler {
                                    acceptedButtons: Qt.RightButton
                                    onTapped: point => {
                                        fileMenu.path = file.modelData.path
                                        fileMenu.openAt(file, point.position.x, point.position.y)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // The selection bar.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: bar.implicitHeight + 20
            color: Theme.sidebar
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.separator
            }
            RowLayout {
                id: bar
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                Text {
                    objectName: "orphansSelected"
                    text: orphans.selectedText
                    color: Theme.primaryText
                }
                PushButton {
                    text: "Select all"
                    flat: true
                    Accessible.name: text
                    onClicked: orphans.selectAll()
                }
                PushButton {
                    text: "Clear"
                    flat: true
                    enabled: orphans.hasSelection
                    Accessible.name: text
                    onClicked: orphans.clear()
                }
                Item { Layout.fillWidth: true }
                // The screen's default action, in the same prominent button as on every screen.
                ActionButton {
                    objectName: "orphansReview"
                    Layout.minimumWidth: 110
                    // "&" marks a shortcut letter in a button's text; "&&" shows the sign itself.
                    text: "Review && Clean"
                    prominent: true
                    enabled: orphans.hasSelection
                    onClicked: orphans.reviewAndClean()
                }
            }
        }
    }

    ContextMenu {
        id: fileMenu
        property string path
        MenuEntry {
            text: "Show in Files"
            onTriggered: orphans.reveal(fileMenu.path)
        }
    }
}
