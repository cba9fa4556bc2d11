import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Uninstaller tab: the installed apps with search, the 90-day filter and the sortable
// columns on the left, the selected app's detail on the right.
Item {
    id: tab

    // Column widths shared by the titles and the rows: a narrow table takes the smaller set, as
    // the layout would otherwise squeeze only the name and push the last column out of sight.
    readonly property bool narrowTable: list.width < 540
    readonly property int sizeWidth: narrowTable ? 70 : 90
    readonly property int usedWidth: narrowTable ? 84 : 110
    readonly property int sourceWidth: narrowTable ? 66 : 90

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

            // Search, filter and the header figures on one line; where the table is narrow the
            // figures move to a line of their own rather than being cut.
            GridLayout {
                id: tools
                Layout.fillWidth: true
                Layout.margins: 10
                columns: tab.narrowTable ? 2 : 3
                columnSpacing: 10
                rowSpacing: 4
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
                    // The plain control offers these over the accessibility bus but ignores them.
                    Accessible.onPressAction: uninstaller.unusedOnly = !uninstaller.unusedOnly
                    Accessible.onToggleAction: uninstaller.unusedOnly = !uninstaller.unusedOnly
                    onToggled: uninstaller.unusedOnly = checked
                }
                Text {
                    objectName: "appsHeader"
                    Layout.fillWidth: true
                    Layout.columnSpan: tab.narrowTable ? 2 : 1
                    horizontalAlignment: tab.narrowTable ? Text.AlignLeft : Text.AlignRight
                    text: uninstaller.header
                    color: Theme.secondary
                    elide: Text.ElideRight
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
                    model: ["Name", "Size", "Last used", "Source"]
                    delegate: ToolButton {
                        id: column
                        required property string modelData
                        readonly property bool sorted: uninstaller.sortColumn === modelData
                        Layout.fillWidth: modelData === "Name"
                        readonly property int columnWidth: modelData === "Name" ? 240 : modelData === "Size" ? tab.sizeWidth
                                                         : modelData === "Last used" ? tab.usedWidth : tab.sourceWidth
                        Layout.minimumWidth: modelData === "Name" ? 160 : columnWidth
                        Layout.preferredWidth: columnWidth
                        text: modelData + (sorted ? (uninstaller.sortAscending ? " \u25B4" : " \u25BE") : "")
                        font.pixelSize: Theme.caption
                        Accessible.name: modelData
                        Accessible.onPressAction: uninstaller.sortBy(modelData)
                        onClicked: uninstaller.sortBy(modelData)
                        contentItem: Text {
                            text: column.text
                            font: column.font
                            color: Theme.secondary
                            horizontalAlignment: column.modelData === "Size" ? Text.AlignRight : Text.AlignLeft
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
                    if (list.count === 0) return
                    const next = Math.max(0, Math.min(list.count - 1, uninstaller.rowOf(uninstaller.selection) + step))
                    uninstaller.selection = uninstaller.pathAt(next)
                    list.positionViewAtIndex(next, ListView.Contain)
                }
                delegate: Rectangle {
                    id: row
                    required property string path
                    required property string name
                    required property string sizeText
                    required property bool measured
                    required property string lastText
                    required property string source
                    required property bool unused
                    required property string accessibleName
                    readonly property bool chosen: path === uninstaller.selection
                    width: list.width
                    height: 32
                    color: chosen ? Theme.faded(Theme.accent, 0.18) : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: accessibleName
                    Accessible.selected: chosen
                    Accessible.onPressAction: uninstaller.selection = path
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
                                source: "image://appicon" + encodeURI(row.path)
                            }
                            Text {
                                Layout.fillWidth: true
                                text: row.name
                                elide: Text.ElideRight
                                color: Theme.primaryText
                            }
                            Rectangle {
                                visible: row.unused
                                implicitWidth: unusedText.implicitWidth + 10
                                implicitHeight: unusedText.implicitHeight + 2
                                radius: height / 2
                                color: Theme.faded(Theme.secondary, 0.15)
                                Text {
                                    id: unusedText
                                    anchors.centerIn: parent
                                    text: "unused"
                                    font.pixelSize: Theme.px(9)
                                    color: Theme.secondary
                                }
                            }
                        }
                        Text {
                            Layout.preferredWidth: tab.sizeWidth
                            horizontalAlignment: Text.AlignRight
                            text: row.sizeText
                            color: row.measured ? Theme.primaryText : Theme.faded(Theme.secondary, 0.6)
                        }
                        Text {
                            Layout.preferredWidth: tab.usedWidth
                            text: row.lastText
                            elide: Text.ElideRight
                            color: Theme.secondary
                        }
                        Text {
                            Layout.preferredWidth: tab.sourceWidth
                            text: row.source
                            elide: Text.ElideRight
                            color: Theme.secondary
                        }
                    }
                    TapHandler {
                        acceptedButtons: Qt.LeftButton
                        onTapped: {
                            uninstaller.selection = row.path
                            list.forceActiveFocus()
                        }
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: point => {
                            rowMenu.path = row.path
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
            text: "Show in Files"
            onTriggered: uninstaller.reveal(rowMenu.path)
        }
    }
}
