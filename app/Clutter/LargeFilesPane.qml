import QtQuick
import Quillmar
import QtQuick.Controls
import QtQuick.Layouts

// The large and old files: two filters and the summary, a table sortable by its column titles,
// with a tick per row; a click selects rows, the context menu previews, reveals and ticks them,
// a double click or the space bar previews.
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
            spacing: 16
            Label { text: "At least"; color: Theme.primaryText }
            ComboBox {
                objectName: "minSizePicker"
                textRole: "text"
                valueRole: "value"
                model: [{ text: "50 MB", value: 50 }, { text: "100 MB", value: 100 }, { text: "500 MB", value: 500 }]
                currentIndex: pane.controller.minMB === 500 ? 2 : pane.controller.minMB === 100 ? 1 : 0
                onActivated: pane.controller.minMB = currentValue
                Accessible.name: "At least"
            }
            Label { text: "Last changed"; color: Theme.primaryText }
            ComboBox {
                objectName: "agePicker"
                implicitContentWidthPolicy: ComboBox.WidestText
                textRole: "text"
                valueRole: "value"
                model: [{ text: "Any time", value: 0 }, { text: "Over 6 months ago", value: 180 },
                        { text: "Over a year ago", value: 365 }]
                currentIndex: pane.controller.age === 365 ? 2 : pane.controller.age === 180 ? 1 : 0
                onActivated: pane.controller.age = currentValue
                Accessible.name: "Last changed"
            }
            Item { Layout.fillWidth: true }
            ShownText {
                objectName: "largeSummary"
                text: pane.controller.largeSummary
                color: Theme.secondary
            }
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

        // Column titles: a click sorts by the column, a second click turns the order.
        RowLayout {
            id: columns
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: 26
            spacing: 8
            // The rows use the same widths: the name takes what the fixed columns leave.
            Item { Layout.preferredWidth: 24 }
            ColumnTitle { Layout.fillWidth: true; title: "Name"; key: "name"; controller: pane.controller }
            ColumnTitle { Layout.preferredWidth: 110; Layout.maximumWidth: 110; title: "Kind"; key: "kind"; controller: pane.controller }
            ColumnTitle {
                Layout.preferredWidth: 110
                Layout.maximumWidth: 110
                title: "Last changed"
                key: "modified"
                controller: pane.controller
            }
            ColumnTitle {
                Layout.preferredWidth: 90
                Layout.maximumWidth: 90
                title: "Size"
                key: "size"
                alignRight: true
                controller: pane.controller
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.faded(Theme.separator, 0.6)
        }

        ListView {
            id: table
            objectName: "largeTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            keyNavigationEnabled: true
            model: pane.controller.largeRows
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            Accessible.role: Accessible.Table
            Accessible.name: "Large files"
            Keys.onSpacePressed: event => { event.accepted = pane.controller.previewSelection() }
            Keys.onUpPressed: table.step(-1)
            Keys.onDownPressed: table.step(1)
            function step(by: int) {
                const next = Math.max(0, Math.min(table.count - 1, table.currentIndex + by))
                table.currentIndex = next
                const row = table.itemAtIndex(next) as LargeFileRow
                if (row) pane.controller.selectRow(row.path, false)
            }

            // Delegates reach the view by id, a scope qmllint of Qt 6.4 cannot follow.
            // qmllint disable unqualified
            delegate: LargeFileRow {
                id: largeRow
                width: table.width
                controller: pane.controller
                onMenuAsked: (path, x, y) => {
                    largeMenu.paths = pane.controller.menuPaths(path)
                    if (largeMenu.paths.length > 0) largeMenu.openAt(largeRow, x, y)
                }
                onPicked: index => { table.currentIndex = index; table.forceActiveFocus() }
            }
            // qmllint enable unqualified
        }
    }

    ContextMenu {
        id: largeMenu
        property var paths: []
        MenuEntry {
            text: "Open"
            onTriggered: pane.controller.quickLook(largeMenu.paths[0])
        }
        MenuEntry {
            text: "Show in Files"
            onTriggered: pane.controller.reveal(largeMenu.paths[0])
        }
        MenuEntry {
            text: pane.controller.tickTitle(largeMenu.paths)
            onTriggered: pane.controller.tickAll(largeMenu.paths)
        }
    }
}
