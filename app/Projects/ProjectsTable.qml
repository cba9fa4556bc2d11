import QtQuick
import Quillmar
import QtQuick.Controls

// The Developer screen's projects: one row per project with its stack, last activity, git state
// and reclaimable space. Header clicks sort; double-click or Return reveals the project folder.
Item {
    id: table
    property string selectedId

    ProjectsTableController { id: projects }

    readonly property var columns: [
        { title: "Project", width: 280, sortable: true },
        { title: "Stack", width: 90, sortable: false },
        { title: "Last activity", width: 100, sortable: true },
        { title: "Git", width: 200, sortable: true },
        { title: "Reclaimable", width: 100, sortable: true }
    ]
    // Last activity and Git are as wide as their longest text (within their limits), so a git
    // risk is read whole where there is room; Project takes the rest. A cut text shows itself
    // whole as a tooltip.
    TextMetrics { id: lastText; text: projects.longestLast }
    TextMetrics { id: gitText; text: projects.longestGit }
    readonly property real lastWidth: Math.max(columns[2].width, Math.ceil(lastText.advanceWidth) + 20)
    readonly property real flexibleWidth: width - 32 - columns[1].width - lastWidth - columns[4].width
    readonly property real gitWidth: Math.max(120, Math.min(Math.ceil(gitText.advanceWidth) + 20, flexibleWidth - 160))
    readonly property real projectWidth: Math.max(120, flexibleWidth - gitWidth)

    function columnWidth(index: int): real {
        return index === 0 ? projectWidth : index === 2 ? lastWidth : index === 3 ? gitWidth : columns[index].width
    }

    // Delegates reach the table and its controller by id, a scope qmllint of Qt 6.4 cannot follow.
    // qmllint disable unqualified
    Row {
        id: header
        x: 16
        height: 28
        Repeater {
            model: table.columns
            delegate: Item {
                id: headerCell
                required property var modelData
                required property int index
                width: table.columnWidth(index)
                height: header.height
                activeFocusOnTab: headerCell.modelData.sortable
                Accessible.role: Accessible.ColumnHeader
                Accessible.name: headerCell.modelData.title
                Accessible.focusable: headerCell.modelData.sortable
                Accessible.onPressAction: headerCell.sort()
                Keys.onSpacePressed: headerCell.sort()
                Keys.onReturnPressed: headerCell.sort()
                function sort() {
                    if (headerCell.modelData.sortable) projects.sortBy(headerCell.modelData.title)
                }
                ShownText {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: headerCell.index === 4 ? parent.right : undefined
                    anchors.rightMargin: 8
                    x: 8
                    text: headerCell.modelData.title
                          + (projects.sortColumn === headerCell.modelData.title ? (projects.sortAscending ? "  \u25b4" : "  \u25be") : "")
                    font.pixelSize: Theme.callout
                    font.weight: Font.DemiBold
                    font.underline: headerCell.activeFocus
                    color: Theme.secondary
                }
                TapHandler {
                    enabled: headerCell.modelData.sortable
                    onTapped: headerCell.sort()
                }
            }
        }
    }
    Rectangle {
        id: headerLine
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Theme.separator
    }

    ListView {
        id: list
        objectName: "projectsList"
        anchors.top: headerLine.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: projects.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        // Return alone reveals; with a modifier it stays free for the window's shortcuts.
        Keys.onPressed: event => {
            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && event.modifiers === Qt.NoModifier
                    && table.selectedId.length > 0) {
                projects.reveal(table.selectedId)
                event.accepted = true
            }
        }

        delegate: Rectangle {
            id: projectRow
            required property int index
            required property string rowId
            required property string name
            required property string path
            required property string stack
            required property string last
            required property bool dormant
            required property string git
            required property bool risky
            required property string reclaimable
            readonly property bool chosen: table.selectedId === rowId
            width: list.width
            height: 44
            color: chosen ? Theme.faded(Theme.accent, 0.16) : index % 2 === 1 ? Theme.faded(Theme.secondary, 0.05) : "transparent"
            // A row reads as the project and what it would free; a press selects it.
            Accessible.role: Accessible.Row
            Accessible.name: name + ", " + reclaimable
            Accessible.description: path + ", " + stack + ", " + last + (git.length > 0 ? ", " + git : "")
            Accessible.selectable: true
            Accessible.selected: chosen
            Accessible.onPressAction: {
                table.selectedId = projectRow.rowId
                list.forceActiveFocus()
            }

            Row {
                x: 16
                height: parent.height
                Column {
                    width: table.columnWidth(0)
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 8
                    spacing: 1
                    FittedText {
                        width: parent.width - 16
                        text: projectRow.name
                        font.weight: Font.Medium
                        color: Theme.primaryText
                    }
                    ShownText {
                        width: parent.width - 16
                        text: projectRow.path
                        elide: Text.ElideMiddle
                        font.pixelSize: Theme.caption
                        color: Theme.secondary
                    }
                }
                FittedText {
                    width: table.columnWidth(1)
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 8
                    rightPadding: 8
                    text: projectRow.stack
                    color: Theme.secondary
                }
                FittedText {
                    width: table.columnWidth(2)
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 8
                    rightPadding: 8
                    text: projectRow.last
                    color: projectRow.dormant ? Theme.secondary : Theme.primaryText
                }
                FittedText {
                    width: table.columnWidth(3)
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 8
                    rightPadding: 8
                    objectName: "projectGit"
                    text: projectRow.git
                    // A long risk list takes a second line before it is cut.
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    color: projectRow.risky ? Theme.review : Theme.secondary
                }
                SizeText {
                    width: table.columnWidth(4)
                    anchors.verticalCenter: parent.verticalCenter
                    rightPadding: 8
                    horizontalAlignment: Text.AlignRight
                    bytesText: projectRow.reclaimable
                }
            }
            TapHandler {
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onTapped: (point, button) => {
                    table.selectedId = projectRow.rowId
                    list.forceActiveFocus()
                    if (button === Qt.RightButton) {
                        menu.rowId = projectRow.rowId
                        menu.openAt(projectRow, point.position.x, point.position.y)
                    }
                }
                onDoubleTapped: projects.reveal(projectRow.rowId)
            }
        }
    }

    // qmllint enable unqualified
    ContextMenu {
        id: menu
        objectName: "projectMenu"
        property string rowId
        MenuEntry {
            text: "Show in Files"
            enabled: projects.hasRow(menu.rowId)
            onTriggered: projects.reveal(menu.rowId)
        }
        MenuEntry {
            text: "Clean build output\u2026"
            enabled: projects.canClean(menu.rowId)
            onTriggered: projects.cleanBuildOutput(menu.rowId)
        }
    }
}
