import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The Developer and Cleanup screens: the items of the last scan of one kind, filtered by tier and
// search text and grouped by category and group, with the inspector of the highlighted item, the
// selection bar and, on the Developer screen, the projects table. Every text comes from the
// controller.
Item {
    id: view
    property string kind: "developer"
    // The width the inspector's room is judged by, taken once the window's layout pass is over:
    // a row layout ignores a child that shows or resizes while it is being laid out, and a grown
    // window then left the inspector over the projects table, where it stood before.
    property real settledWidth: 0
    onWidthChanged: settle.restart()
    Timer {
        id: settle
        interval: 0
        onTriggered: view.settledWidth = view.width
    }

    ItemsController {
        id: items
        kind: view.kind
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The title, the filter field and the toolbar.
        ScreenHeader {
            Layout.fillWidth: true
            title: items.title
            subtitle: items.subtitle
            TextField {
                id: filterField
                objectName: "filterField"
                Layout.preferredWidth: 200
                placeholderText: "Filter"
                onTextChanged: items.search = text
            }
            SegmentedTabs {
                visible: items.hasProjectsSwitch
                compact: true
                segmentWidth: 80
                items: [{ value: false, title: "Items" }, { value: true, title: "Projects" }]
                selection: items.showProjects
                onSelected: value => items.showProjects = value
                ToolTip.visible: viewHover.hovered
                ToolTip.text: "Show items or projects"
                HoverHandler { id: viewHover }
            }
            IconButton {
                objectName: "scanButton"
                enabled: items.scanEnabled
                contentItem: SymbolIcon { symbol: "arrow.clockwise"; color: Theme.primaryText }
                ToolTip.visible: hovered
                ToolTip.text: "Scan"
                Accessible.name: "Scan"
                onClicked: items.scan()
            }
            IconButton {
                objectName: "inspectorButton"
                contentItem: SymbolIcon { symbol: "sidebar.right"; color: Theme.primaryText }
                ToolTip.visible: hovered
                ToolTip.text: "Inspector"
                Accessible.name: "Inspector"
                onClicked: items.showInspector = !items.showInspector
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                ScanningState {
                    visible: items.screenState === "scanning"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    title: items.scanningTitle
                    filesText: items.scanFilesText
                }
                EmptyState {
                    visible: items.screenState === "empty"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    symbol: items.emptySymbol
                    title: items.emptyTitle
                    message: items.emptyMessage
                    actionTitle: "Scan"
                    hasAction: true
                    onActionTriggered: items.scan()
                }
                ProjectsTable {
                    visible: items.screenState === "projects"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
                TierFilterBar {
                    visible: items.screenState === "list" || items.screenState === "nothing"
                    Layout.fillWidth: true
                    chips: items.chips
                    onChosen: tier => items.chooseTier(tier)
                }
                Rectangle {
                    visible: items.screenState === "list" || items.screenState === "nothing"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.separator
                }
                EmptyState {
                    objectName: "nothingState"
                    visible: items.screenState === "nothing"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    symbol: "checkmark.circle"
                    title: items.nothingTitle
                    message: items.nothingText
                }
                ListView {
                    id: list
                    objectName: "itemList"
                    visible: items.screenState === "list"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: items.rows
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                    // Delegates reach the view by id, a scope qmllint of Qt 6.4 cannot follow.
                    // qmllint disable unqualified
                    delegate: Rectangle {
                        id: line
                        required property int index
                        required property string kind
                        required property string title
                        required property string symbol
                        required property string countText
                        required property string sizeText
                        required property string tick
                        required property string groupId
                        required property bool expanded
                        required property var tierDots
                        required property string itemId
                        required property string path
                        required property string ago
                        required property int tier
                        required property bool estimate
                        required property string warnings
                        required property bool highlighted
                        required property bool indented
                        width: list.width
                        height: kind === "header" ? 38 : kind === "group" ? 32 : (path.length > 0 ? 42 : 30)
                        color: highlighted ? Theme.faded(Theme.accent, 0.16) : "transparent"
                        // A line reads as its title and size; a press opens a group or
                        // highlights an item, as a click does.
                        activeFocusOnTab: true
                        border.width: activeFocus ? 2 : 0
                        border.color: Theme.accent
                        Accessible.role: Accessible.ListItem
                        Accessible.name: title + (kind === "item" ? "" : ", " + countText) + ", " + (estimate ? "≈ " : "") + sizeText
                        Accessible.description: kind === "item" ? path : kind === "group" ? (expanded ? "Open group" : "Closed group") : ""
                        Accessible.selectable: kind === "item"
                        Accessible.selected: highlighted
                        Accessible.focusable: true
                        Accessible.onPressAction: line.activate()
                        Keys.onSpacePressed: items.tick(line.index)
                        Keys.onReturnPressed: line.activate()
                        function activate() {
                            if (kind === "group") items.toggleGroup(groupId)
                            else if (kind === "item") items.highlight(index)
                        }

                        CategoryHeader {
                            visible: line.kind === "header"
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 16
                            anchors.topMargin: 4
                            tickState: line.tick
                            symbol: line.symbol
                            title: line.title
                            countText: line.countText
                            sizeText: line.sizeText
                            onTicked: items.tick(line.index)
                        }
                        GroupRow {
                            visible: line.kind === "group"
                            anchors.fill: parent
                            anchors.leftMargin: 24
                            anchors.rightMargin: 16
                            expanded: line.expanded
                            tickState: line.tick
                            title: line.title
                            countText: line.countText
                            dots: line.tierDots
                            sizeText: line.sizeText
                            onTicked: items.tick(line.index)
                        }
                        ItemRow {
                            visible: line.kind === "item"
                            anchors.fill: parent
                            anchors.leftMargin: line.indented ? 60 : 24
                            anchors.rightMargin: 16
                            tickState: line.tick
                            title: line.title
                            path: line.path
                            warnings: line.warnings
                            ago: line.ago
                            tier: line.tier
                            sizeText: line.sizeText
                            estimate: line.estimate
                            agoWidth: agoColumn.columnWidth
                            onTicked: items.tick(line.index)
                        }
                        // Below the boxes: a click on the line opens a group or highlights an item.
                        TapHandler {
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            onTapped: (point, button) => {
                                if (line.kind === "group" && button === Qt.LeftButton) {
                                    items.toggleGroup(line.groupId)
                                } else if (line.kind === "item") {
                                    if (button === Qt.LeftButton) {
                                        items.highlight(line.index)
                                    } else {
                                        rowMenu.itemId = line.itemId
                                        rowMenu.openAt(line, point.position.x, point.position.y)
                                    }
                                }
                            }
                        }
                    }
                }
                    // qmllint enable unqualified
                SelectionBar {
                    visible: items.barVisible
                    Layout.fillWidth: true
                    controller: items
                }
            }

            Rectangle {
                visible: inspectorColumn.visible
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: Theme.separator
            }
            Item {
                id: inspectorColumn
                objectName: "inspectorColumn"
                // Beside the projects table it steps aside when the table's columns would not fit.
                visible: items.showInspector && !(items.showProjects && view.settledWidth < 860)
                Layout.fillHeight: true
                // Ideally 320 wide, down to 260 so that the list keeps room to be read; the
                // projects table, whose rows are no items, leaves it at its narrowest.
                Layout.preferredWidth: items.showProjects ? 260 : Math.max(260, Math.min(320, view.settledWidth - 540))
                Layout.minimumWidth: 260
                Layout.maximumWidth: 420

                ItemInspector {
                    visible: items.hasInspected
                    anchors.fill: parent
                    controller: items
                }
                EmptyState {
                    visible: !items.hasInspected
                    anchors.fill: parent
                    symbol: "info.circle"
                    title: "Select an item"
                    message: "Details, the reason for its tier, and how to get it back appear here."
                }
            }
        }
    }

    // The age column is as wide as the longest age the list shows, so titles keep the rest.
    TextMetrics {
        id: agoColumn
        readonly property real columnWidth: text.length > 0 ? Math.ceil(advanceWidth) + 4 : 0
        font.pixelSize: Theme.caption
        text: items.longestAgo
    }

    ContextMenu {
        id: rowMenu
        objectName: "itemMenu"
        property string itemId
        MenuEntry {
            visible: items.hasPath(rowMenu.itemId)
            height: visible ? implicitHeight : 0
            text: "Show in Files"
            onTriggered: items.reveal(rowMenu.itemId)
        }
        MenuEntry {
            visible: items.hasRebuild(rowMenu.itemId)
            height: visible ? implicitHeight : 0
            text: "Copy rebuild command"
            onTriggered: items.copyRebuild(rowMenu.itemId)
        }
        MenuEntry {
            text: "Clean only this\u2026"
            onTriggered: items.cleanOnly(rowMenu.itemId)
        }
    }
}
