import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Uninstaller tab: the installed apps with search, the 90-day filter and the sortable
// columns on the left, the selected app's detail on the right.
Item {
    id: tab

    UninstallerController {
        id: uninstaller
    }

    ScanningState {
        anchors.fill: parent
        visible: uninstaller.waiting
        title: "Reading installed apps\u2026"
        filesText: "0 files read"
    }

    SplitView {
        id: split
        anchors.fill: parent
        visible: !uninstaller.waiting
        orientation: Qt.Horizontal

        ColumnLayout {
            SplitView.minimumWidth: 460
            SplitView.fillWidth: true
            spacing: 0
            clip: true

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 10
                spacing: 10
                TextField {
                    id: searchField
                    objectName: "appSearch"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 120
                    Layout.maximumWidth: 260
                    placeholderText: "Search apps"
                    Accessible.name: "Search apps"
                    onTextChanged: uninstaller.search = text
                }
                CheckBox {
                    objectName: "unusedFilter"
                    text: "Not used in 90 days"
                    checked: uninstaller.unusedOnly
                    Accessible.name: text
                    onToggled: uninstaller.unusedOnly = checked
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "appsHeader"
                    text: uninstaller.header
                    color: Theme.secondary
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.separator
            }

            // The column titles: a click sorts by the column, a second click reverses it.
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                spacing: 8
                // Delegates reach the controller by its id, a scope qmllint of Qt 6.4 cannot follow.
                // qmllint disable unqualified
                Repeater {
                    model: [{ title: "Name", width: 240 }, { title: "Size", width: 90 },
                            { title: "Last used", width: 110 }, { title: "Source", width: 90 }]
                    delegate: ToolButton {
                        id: column
                        required property var modelData
                        readonly property bool sorted: uninstaller.sortColumn === modelData.title
                        Layout.fillWidth: modelData.title === "Name"
                        Layout.minimumWidth: modelData.title === "Name" ? 160 : 70
                        Layout.preferredWidth: modelData.width
                        text: modelData.title + (sorted ? (uninstaller.sortAscending ? " \u25B4" : " \u25BE") : "")
                        font.pixelSize: 11
                        Accessible.name: modelData.title
                        onClicked: uninstaller.sortBy(modelData.title)
                        contentItem: Text {
                            text: column.text
                            font: column.font
                            color: Theme.secondary
                            horizontalAlignment: column.modelData.title === "Size" ? Text.AlignRight : Text.AlignLeft
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }

            ListView {
                id: list
                objectName: "appsTable"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: uninstaller.rows
                keyNavigationEnabled: true
                focus: true
                Accessible.role: Accessible.List
                Accessible.name: "Applications"
                ScrollBar.vertical: ScrollBar {}
                Keys.onUpPressed: list.moveSelection(-1)
                Keys.onDownPressed: list.moveSelection(1)
                function moveSelection(step: int) {
                    const rows = uninstaller.rows
                    let at = -1
                    for (let i = 0; i < rows.length; ++i)
                        if (rows[i].path === uninstaller.selection) at = i
                    const next = Math.max(0, Math.min(rows.length - 1, at + step))
                    if (rows.length > 0) {
                        uninstaller.selection = rows[next].path
                        list.positionViewAtIndex(next, ListView.Contain)
                    }
                }
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    readonly property bool chosen: modelData.path === uninstaller.selection
                    width: list.width
                    height: 32
                    color: chosen ? Theme.faded(Theme.accent, 0.18) : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.accessibleName
                    Accessible.selected: chosen
                    Accessible.onPressAction: uninstaller.selection = modelData.path
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.minimumWidth: 160
                            Layout.preferredWidth: 240
                            spacing: 8
                            Image {
                                Layout.preferredWidth: 20
                                Layout.preferredHeight: 20
                                sourceSize.width: 40
                                sourceSize.height: 40
                                asynchronous: true
                                source: "image://appicon" + encodeURI(row.modelData.path)
                            }
                            Text {
                                Layout.fillWidth: true
                                text: row.modelData.name
                                elide: Text.ElideRight
                                color: Theme.primaryText
                            }
                            Rectangle {
                                visible: row.modelData.unused
                                implicitWidth: unusedText.implicitWidth + 10
                                implicitHeight: unusedText.implicitHeight + 2
                                radius: height / 2
                                color: Theme.faded(Theme.secondary, 0.15)
                                Text {
                                    id: unusedText
                                    anchors.centerIn: parent
                                    text: "unused"
                                    font.pixelSize: 9
                                    color: Theme.secondary
                                }
                            }
                        }
                        Text {
                            Layout.minimumWidth: 70
                            Layout.preferredWidth: 90
                            horizontalAlignment: Text.AlignRight
                            text: row.modelData.sizeText
                            color: row.modelData.measured ? Theme.primaryText : Theme.faded(Theme.secondary, 0.6)
                        }
                        Text {
                            Layout.minimumWidth: 80
                            Layout.preferredWidth: 110
                            text: row.modelData.lastText
                            elide: Text.ElideRight
                            color: Theme.secondary
                        }
                        Text {
                            Layout.minimumWidth: 70
                            Layout.preferredWidth: 90
                            text: row.modelData.source
                            elide: Text.ElideRight
                            color: Theme.secondary
                        }
                    }
                    TapHandler {
                        acceptedButtons: Qt.LeftButton
                        onTapped: {
                            uninstaller.selection = row.modelData.path
                            list.forceActiveFocus()
                        }
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: point => {
                            rowMenu.path = row.modelData.path
                            rowMenu.openAt(row, point.position.x, point.position.y)
                        }
                    }
                }
            }
        }

        Item {
            SplitView.minimumWidth: 300
            // The table keeps its least width first, so a small window narrows the detail.
            SplitView.preferredWidth: Math.max(300, Math.min(360, split.width - 466))
            SplitView.maximumWidth: 480

            EmptyState {
                anchors.fill: parent
                visible: !uninstaller.hasDetail
                symbol: "app.dashed"
                title: "Select an app"
                message: "See what it left in your Library, then uninstall it completely or reset it to a fresh state."
            }
            // A fresh pane for every app chosen, so its search and message start over.
            Repeater {
                model: uninstaller.hasDetail ? [uninstaller.selection] : []
                delegate: AppDetail {
                    required property var modelData
                    width: parent ? parent.width : 0
                    height: parent ? parent.height : 0
                    path: modelData
                    tab: uninstaller
                }
            }
        }
    }

    ContextMenu {
        id: rowMenu
        property string path
        MenuEntry {
            text: "Reveal in Finder"
            onTriggered: uninstaller.reveal(rowMenu.path)
        }
    }
}
